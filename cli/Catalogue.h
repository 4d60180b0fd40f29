// The command line's texts, in the one language of a run chosen from the locale, and the engine's errors in it.
#pragma once

#include "rtl/Exception.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

/// The language whose texts the engine's fixed messages are: a run in it shows them as they stand.
inline constexpr std::string_view EngineLanguage = "ja";

/// The language of the first of the wanted ones (locale names or LANGUAGE's entries, "ja_JP.UTF-8",
/// "pt_BR", "de") that has a catalogue built into the program, by its full name, then by its
/// language alone; "" (English, the texts as written) when English, C or POSIX comes first or none has one.
std::string CatalogueLanguage(const std::vector<std::string>& wanted);

/// Chooses the language of every text once, from the languages the user asks for (MessageLanguages),
/// and readies the system's error texts to be in it too; called once at start.
void ChooseLanguage();

/// Sets the language of every text ("" for English, and for one with no catalogue; English until
/// ChooseLanguage or this is called).
void UseLanguage(const std::string& language);

/// The language the texts are in; "" for English.
const std::string& CurrentLanguage();

/// The template of every text for translators (the content of po/zorvant-flatten.pot).
std::string TranslationTemplate();

/// The texts of the command line, each with its placeholders %1, %2...
enum class Msg {
    TryHelp,
    UnknownOption,
    AmbiguousOption,
    TakesNoValue,
    NeedsValue,
    PolicyValues,
    JobsValues,
    SeparatorHoldsDelimiter,
    JournalNeedsName,
    ResumeAppends,
    OneJournal,
    ResumeNeedsName,
    OneResume,
    OneUndo,
    TwoModes,
    ListJournalsAlone,
    ResumeTakesNoOperands,
    ResumeHasNoDryRun,
    UndoTakesOneFile,
    UndoNeedsName,
    UndoWritesItsJournal,
    UndoTakesNoPolicy,
    SourceAndDestinationNeeded,
    OnlySourceAndDestination,
    DryRunWritesNoJournal,
    NullIsForDryRun,
    SeparatorIsForPath,
    VerboseAndQuiet,
    RoleSource,
    RoleDestination,
    RoleJournalSource,
    RoleJournalDestination,
    Labelled,
    JournalLabel,
    IsEmpty,
    CurrentDirectoryUnreadable,
    PathTooLong,
    NoSuchDirectory,
    NotADirectory,
    CannotBeResolved,
    WithCause,
    JournalDirectoryMissing,
    JournalInsideSource,
    JournalDamagedNotResumed,
    JournalHeaderOnlyResume,
    LeadsElsewhere,
    Interrupted,
    StoppedAtOnce,
    StoppedAtOnceResume,
    StoppedAtOnceDry,
    SkippedNameTaken,
    CompletedPassedOver,
    CompletedOnePassedOver,
    SourceUnsearchable,
    NameTakenFor,
    JournalStoppedRun,
    OutOfMemory,
    OutputUnwritable,
    Settled,
    NotResumed,
    RunSummary,
    Seconds,
    ProgressMoved,
    ProgressMovedOfSeen,
    ProgressCopied,
    PassedOver,
    MetadataDropped,
    OwnerNotPermitted,
    MetadataOwner,
    MetadataMode,
    MetadataTimes,
    MetadataExtendedAttributes,
    MetadataAccessControl,
    ListSeparator,
    DestinationInsideSource,
    Conflict,
    TakenByEarlierEntry,
    TakenInDestination,
    CannotBeCopiedAcross,
    DestinationUnwritable,
    DestinationTooLittleRoom,
    NameUnstorable,
    InUseByRun,
    InUseByAnotherRun,
    SourceDirectoryUnwritable,
    SourceDirectoryOwnersOnly,
    DirectoryUnwritable,
    LinksRefused,
    NameTooLong,
    NameOfADevice,
    NameEndsInDotOrBlank,
    NameHoldsReservedCharacter,
    DrySkipped,
    CopiedIntoDirectory,
    LinkWillNotResolve,
    WouldBePassedOver,
    RunWouldStop,
    DrySummary,
    DestinationFree,
    DestinationTooLittle,
    JournalDamagedNotUndone,
    JournalHeaderOnlyUndo,
    LeftNotTheMovedFile,
    UndoStopped,
    PutBack,
    WouldPutBack,
    LeftWhereTheyStand,
    ChangedWhileResumed,
    CannotBeRemoved,
    CannotBeCompared,
    CannotBeMadeDurable,
    NotACopy,
    NotACopyUnreadable,
    Help,
    HelpDirectoriesPosix,
    HelpDirectoriesWindows,
    ReadmeBesideProgram,
    JournalUnwritable,
    JournalsNoDirectory,
    JournalsUnlisted,
    NotProvenCopy,
    NotProvenLeft,
    MayBeCopyLeft,
    MayBeCopyStop,
    JournalLineTooLong,
    SetAsideNotPutBack,
    TemporaryLeft,
    NotARegularFile,
    PolicyKept,
    PolicyKeptWithSeparator,
    ChangedWhileCopied,
    CantCreate,
    CantOpen,
    CantMove,
    InOutError,
    FileNotFound,
    InvalidFilename,
    TooManyOpenFiles,
    AccessDenied,
    EndOfFile,
    DiskFull,
    InvalidInput,
};

/// The text in the current language, each %N replaced by the Nth argument (inserted as it is).
std::string Text(Msg id, std::initializer_list<std::string_view> arguments = {});

/// What a count counts.
enum class Noun { Entry, Directory, DirectoryWas };

/// The count with its noun in the current language ("1 entry", "2 entries").
std::string Counted(std::uint64_t count, Noun noun);

/// The error's message in the current language: in the engine's own language exactly its fixed text;
/// in any other our own text of the same template, translated, with the same path in it.
std::string EngineMessage(const rtl::Exception& error);

/// The message an error of the template (a string-table identifier, or the file module's own) for
/// the path would carry, in the current language: what a dry run predicts a run would say.
std::string EngineMessage(int templateId, const std::string& path);

} // namespace cli
