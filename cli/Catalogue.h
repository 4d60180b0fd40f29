// The command line's texts in its two languages, chosen from the locale, and the engine's errors worded in them.
#pragma once

#include "rtl/Exception.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace cli {

/// The languages the command line speaks.
enum class Language { English, Japanese };

/// The language the locale's variables ask for, as gettext reads them: the first of LC_ALL,
/// LC_MESSAGES and LANG that is set and not empty; one beginning "ja" is Japanese, any other English.
/// Nothing (false) when none is set.
bool LanguageOfLocale(const char* lcAll, const char* lcMessages, const char* lang, Language& language);

/// Chooses the language of every text from the environment (the system's own setting where no
/// variable is set) and readies the system's error texts to follow the locale; called once at start.
void ChooseLanguage();

/// Sets the language of every text (English until ChooseLanguage or this is called).
void UseLanguage(Language language);

/// The language the texts are in.
Language CurrentLanguage();

/// The texts of the command line, each with its placeholders %1, %2... in both languages.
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
    NotProvenCopy,
    NotProvenLeft,
    JournalLineTooLong,
    SetAsideNotPutBack,
    NotARegularFile,
    PolicyKept,
    PolicyKeptWithSeparator,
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
enum class Noun { Entry, Directory, DirectoryWas, File };

/// The count with its noun in the current language ("1 entry", "2 entries").
std::string Counted(std::uint64_t count, Noun noun);

/// The error's message in the current language: under Japanese exactly the engine's fixed text;
/// under English our own text of the same template, with the same path in it.
std::string EngineMessage(const rtl::Exception& error);

/// The message an error of the template (a string-table identifier, or the file module's own) for
/// the path would carry, in the current language: what a dry run predicts a run would say.
std::string EngineMessage(int templateId, const std::string& path);

} // namespace cli
