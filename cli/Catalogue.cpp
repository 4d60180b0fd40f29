// The command line's catalogue: every text it writes, in English, translated by the catalogue of the run's language.
#include "cli/Catalogue.h"

#include "cli/MessageCatalogue.h"
#include "cli/Platform.h"
#include "FmxUtils/FmxUtils.h"
#include "rtl/ResStrings.h"

#include <iterator>
#include <utility>

namespace cli {

namespace {

// A text by its context (the name of its Msg, which tells a translator where it is said) and its
// English words, the msgid of every catalogue's entry.
struct Row {
    // Held for InOrder's check alone; Text finds a row by its position and does not read this.
    Msg id;
    // One half of the key a translation is looked up by, the other being the English words. Two
    // rows with the same words can so be translated differently.
    const char* context;
    // Key and fallback at once: Text says these words where the catalogue has no translation. %1,
    // %2 and so on mark where its arguments go, and a translation may put them in another order or
    // use one of them twice.
    const char* english;
};

// Makes the id and the context from one name, so that the two cannot drift apart. Renaming a Msg
// therefore changes the context its translations are looked up by, and the .po files have to
// follow.
#define ZORVANT_ROW(name, ...)                                                                                         \
    { Msg::name, #name, __VA_ARGS__ }

// In the order of Msg: Text checks each row's id against its place. po/zorvant-flatten.pot holds the
// same texts for translators; a language is added with its .po file alone.
constexpr Row Rows[] = {
    ZORVANT_ROW(TryHelp, "Try '%1 --help' for more information."),
    ZORVANT_ROW(UnknownOption, "unknown option %1"),
    ZORVANT_ROW(AmbiguousOption, "option %1 is ambiguous: %2"),
    ZORVANT_ROW(TakesNoValue, "option '%1' takes no value"),
    ZORVANT_ROW(NeedsValue, "option '%1' needs a value"),
    ZORVANT_ROW(PolicyValues, "--on-conflict takes stop, skip, number or path, not %1"),
    ZORVANT_ROW(JobsValues, "--jobs takes a number from 0 to 16, not %1"),
    ZORVANT_ROW(SeparatorHoldsDelimiter, "--path-separator may not hold a path separator"),
    ZORVANT_ROW(JournalNeedsName, "--journal needs a file name"),
    ZORVANT_ROW(ResumeAppends, "--resume appends to the journal it reads; --journal is not taken"),
    ZORVANT_ROW(OneJournal, "only one --journal is taken"),
    ZORVANT_ROW(ResumeNeedsName, "--resume needs a file name"),
    ZORVANT_ROW(OneResume, "only one --resume is taken"),
    ZORVANT_ROW(OneUndo, "only one --undo is taken"),
    ZORVANT_ROW(TwoModes, "--undo and --resume are two modes; only one is taken"),
    ZORVANT_ROW(ListJournalsAlone,
                "--list-journals is used alone: no operands, and no option of a run, an undo or a resume"),
    ZORVANT_ROW(ResumeTakesNoOperands,
                "--resume takes SOURCE and DESTINATION from the journal; none is taken on the line"),
    ZORVANT_ROW(ResumeHasNoDryRun, "--resume has no --dry-run"),
    ZORVANT_ROW(UndoTakesOneFile, "--undo takes one journal FILE, and no SOURCE or DESTINATION"),
    ZORVANT_ROW(UndoNeedsName, "--undo needs a file name"),
    ZORVANT_ROW(UndoWritesItsJournal, "--undo writes to the journal it reads; --journal is not taken"),
    ZORVANT_ROW(UndoTakesNoPolicy, "--undo puts every entry back under its own name; --on-conflict is not taken"),
    ZORVANT_ROW(SourceAndDestinationNeeded, "SOURCE and DESTINATION are needed"),
    ZORVANT_ROW(OnlySourceAndDestination, "only SOURCE and DESTINATION are taken"),
    ZORVANT_ROW(DryRunWritesNoJournal, "--dry-run writes no journal"),
    ZORVANT_ROW(NullIsForDryRun, "--null is for the lists of --dry-run and --verbose"),
    ZORVANT_ROW(SeparatorIsForPath, "--path-separator is for --on-conflict=path"),
    ZORVANT_ROW(VerboseAndQuiet, "--verbose and --quiet ask for opposites; only one is taken"),
    ZORVANT_ROW(RoleSource, "SOURCE"),
    ZORVANT_ROW(RoleDestination, "DESTINATION"),
    ZORVANT_ROW(RoleJournalSource, "the journal's SOURCE"),
    ZORVANT_ROW(RoleJournalDestination, "the journal's DESTINATION"),
    ZORVANT_ROW(Labelled, "%1 '%2'"),
    ZORVANT_ROW(JournalLabel, "journal '%1'"),
    ZORVANT_ROW(IsEmpty, "%1 is empty"),
    ZORVANT_ROW(CurrentDirectoryUnreadable, "%1: the current directory cannot be read"),
    ZORVANT_ROW(PathTooLong, "%1: the path is too long"),
    ZORVANT_ROW(NoSuchDirectory, "%1: no such directory"),
    ZORVANT_ROW(NotADirectory, "%1: not a directory"),
    ZORVANT_ROW(CannotBeResolved, "%1: cannot be resolved"),
    ZORVANT_ROW(WithCause, "%1: %2"),
    ZORVANT_ROW(JournalDirectoryMissing, "%1: its directory cannot be found"),
    ZORVANT_ROW(JournalInsideSource, "%1 lies inside SOURCE, which the run empties"),
    ZORVANT_ROW(JournalDamagedNotResumed, "%1, %2; nothing was resumed"),
    ZORVANT_ROW(JournalHeaderOnlyResume,
                "%1 ends inside its header: its run moved nothing; run it anew with --journal"),
    ZORVANT_ROW(LeadsElsewhere, "%1 '%2' leads to '%3' now, not to the directory the run walked"),
    ZORVANT_ROW(Interrupted, "interrupted; the files moved so far stay moved"),
    ZORVANT_ROW(StoppedAtOnce,
                "stopped at once; a file copied to another filesystem may stay beside its source, never lost"),
    ZORVANT_ROW(StoppedAtOnceResume,
                "stopped at once; zorvant-flatten --resume %1 finishes the copies that stay beside their sources"),
    ZORVANT_ROW(StoppedAtOnceDry, "stopped at once; nothing was changed"),
    ZORVANT_ROW(SkippedNameTaken, "skipped, its name is taken: %1"),
    ZORVANT_ROW(CompletedPassedOver, "completed, but %1 passed over; what they hold stays where it is"),
    ZORVANT_ROW(CompletedOnePassedOver, "completed, but 1 directory was passed over; what it holds stays where it is"),
    ZORVANT_ROW(SourceUnsearchable, "%1 cannot be read: nothing was moved"),
    ZORVANT_ROW(NameTakenFor, "%1: the name of %2, which stays where it is"),
    ZORVANT_ROW(JournalStoppedRun,
                "%1; the run stopped there, and --resume or --undo finds every entry moved by its intent"),
    ZORVANT_ROW(OutOfMemory, "out of memory"),
    ZORVANT_ROW(OutputUnwritable, "standard output cannot be written: %1"),
    ZORVANT_ROW(Settled, "%1 the interrupted run left unfinished settled"),
    ZORVANT_ROW(NotResumed, "the run was not resumed"),
    ZORVANT_ROW(RunSummary, "moved %1, copied %2 across filesystems, passed over %3, in %4"),
    ZORVANT_ROW(Seconds, "%1 s"),
    ZORVANT_ROW(ProgressMoved, "moved %1"),
    ZORVANT_ROW(ProgressMovedOfSeen, "moved %1 of %2 seen"),
    ZORVANT_ROW(ProgressCopied, ", copied %1 across filesystems"),
    ZORVANT_ROW(PassedOver, "passed over '%1', which cannot be searched: %2"),
    ZORVANT_ROW(MetadataDropped, "the destination cannot hold the files' %1; the moved files go without them"),
    ZORVANT_ROW(OwnerNotPermitted, "the moved files that belonged to another user or group now belong to you: only "
                                   "root can give a file to others"),
    ZORVANT_ROW(MetadataOwner, "owner and group"),
    ZORVANT_ROW(MetadataMode, "permission bits"),
    ZORVANT_ROW(MetadataTimes, "times"),
    ZORVANT_ROW(MetadataExtendedAttributes, "extended attributes"),
    ZORVANT_ROW(MetadataAccessControl, "access control lists"),
    ZORVANT_ROW(ListSeparator, ", "),
    ZORVANT_ROW(DestinationInsideSource,
                "the destination lies inside the source (or is it): the entries already in it stay as they are"),
    ZORVANT_ROW(Conflict, "conflict: %1 (%2): %3"),
    ZORVANT_ROW(TakenByEarlierEntry, "its name is taken by an earlier entry of this run"),
    ZORVANT_ROW(TakenInDestination, "its name is taken in the destination"),
    ZORVANT_ROW(CannotBeCopiedAcross, "it cannot be copied to another filesystem"),
    ZORVANT_ROW(DestinationUnwritable, "the destination cannot be written"),
    ZORVANT_ROW(DestinationTooLittleRoom, "the destination has too little free space"),
    ZORVANT_ROW(NameUnstorable, "the destination's filesystem cannot store its name"),
    ZORVANT_ROW(InUseByRun, "%1 is in use by another run, %2 (process %3); nothing was done"),
    ZORVANT_ROW(InUseByAnotherRun, "%1 is in use by another run; nothing was done"),
    ZORVANT_ROW(SourceDirectoryUnwritable, "its directory cannot be written"),
    ZORVANT_ROW(SourceDirectoryOwnersOnly, "its directory has the sticky bit: only an entry's owner may take it out"),
    ZORVANT_ROW(DirectoryUnwritable, "it is a directory that cannot be written"),
    ZORVANT_ROW(LinksRefused, "the destination's filesystem takes no symbolic link"),
    ZORVANT_ROW(NameTooLong, "Windows cannot hold this name: it is longer than 255 characters"),
    ZORVANT_ROW(NameOfADevice, "Windows cannot hold this name: it is reserved for a device (CON, PRN, AUX, NUL, COM1, "
                               "LPT1 and the like, with any extension)"),
    ZORVANT_ROW(NameEndsInDotOrBlank, "Windows cannot hold this name: it ends in a dot or a space"),
    ZORVANT_ROW(NameHoldsReservedCharacter,
                "Windows cannot hold this name: it holds one of < > : \" / \\ | ? * or a control character"),
    ZORVANT_ROW(DrySkipped, "skipped, %1: %2"),
    ZORVANT_ROW(CopiedIntoDirectory, "copied into the directory %1, its source stays: %2"),
    ZORVANT_ROW(LinkWillNotResolve, "warning: the link %1 holds '%2', which will not resolve from the destination"),
    ZORVANT_ROW(WouldBePassedOver, "%1 would be passed over"),
    ZORVANT_ROW(RunWouldStop, "a run would stop at %1, after moving %2, with:"),
    ZORVANT_ROW(DrySummary, "dry run: %1 would be moved, %2 to copy across filesystems%3, %4 passed over, in %5"),
    ZORVANT_ROW(DestinationFree, " (the destination has %1 free)"),
    ZORVANT_ROW(DestinationTooLittle, " (the destination has %1 free: too little)"),
    ZORVANT_ROW(JournalDamagedNotUndone, "%1, %2; nothing was undone"),
    ZORVANT_ROW(JournalHeaderOnlyUndo,
                "%1 ends inside its header: its run moved nothing, and there is nothing to undo"),
    ZORVANT_ROW(LeftNotTheMovedFile, "left as it is, not the file that was moved: %1 (from %2)"),
    ZORVANT_ROW(UndoStopped, "the undo stopped; %1 put back stay put back, in %2"),
    ZORVANT_ROW(PutBack, "put back %1%2, in %3"),
    ZORVANT_ROW(WouldPutBack, "an undo would put back %1%2, in %3"),
    ZORVANT_ROW(LeftWhereTheyStand, "; %1 left where they stand"),
    ZORVANT_ROW(ChangedWhileResumed, "'%1' changed while the run was taken up again; it is left as it is"),
    ZORVANT_ROW(CannotBeRemoved, "'%1' cannot be removed: %2"),
    ZORVANT_ROW(CannotBeCompared, "'%1' cannot be compared with '%2': %3"),
    ZORVANT_ROW(CannotBeMadeDurable, "'%1' cannot be made durable: %2"),
    ZORVANT_ROW(NotACopy, "'%1' stands where '%2' was to go, and it is not a copy of it; it is left as it is: move it "
                          "out of the way, then resume again"),
    ZORVANT_ROW(NotACopyUnreadable, "'%1' stands where '%2' was to go, and it is not a copy of it that can be read "
                                    "(%3); it is left as it is: move it out of the way, then resume again"),
    ZORVANT_ROW(Help, "Usage: zorvant-flatten [OPTIONS] [--] SOURCE DESTINATION\n"
                      "       zorvant-flatten --undo [--dry-run] FILE\n"
                      "       zorvant-flatten --resume FILE [--on-conflict=POLICY]\n"
                      "Move every file anywhere beneath SOURCE straight into DESTINATION; the\n"
                      "emptied sub-directories stay behind. A move is a rename, else a copy that\n"
                      "never replaces a file. The first entry that cannot be moved stops the run.\n"
                      "\n"
                      "      --dry-run            touch nothing: list each entry that would move as\n"
                      "                           SOURCE<TAB>DESTINATION, then say where a run stops\n"
                      "                           (names in UTF-8 to a pipe or file, on Windows too)\n"
                      "  -0, --null               with --dry-run or -v: names as they are, NUL-ended\n"
                      "      --on-conflict=POLICY for a name taken in DESTINATION: stop (default),\n"
                      "                           skip, number (\"name (2).ext\") or path (its path\n"
                      "                           below SOURCE as its name: \"dir_sub_name.ext\")\n"
                      "      --path-separator=SEP what joins the parts for path (default \"_\")\n"
                      "      --journal=FILE       record every move in FILE, a new file not in SOURCE\n"
                      "      --undo FILE          move every entry the journal FILE records back\n"
                      "      --resume FILE        finish the interrupted run the journal FILE records\n"
                      "      --list-journals      list the journals the window keeps of its runs\n"
                      "      --jobs=N             moving to another filesystem, copy small files ahead\n"
                      "                           on N threads (default 2; 0: each as it is moved)\n"
                      "  -v, --verbose            name each move: SOURCE -> DESTINATION\n"
                      "  -q, --quiet              print only errors\n"
                      "  -h, --help, --version    show this help, or the version, and exit\n"
                      "A long option or a POLICY may be shortened to any beginning no other shares.\n"
                      "\n"
                      "%2\n"
                      "Exit status: 0 every entry moved; 1 stopped by an error; 2 usage error,\n"
                      "nothing touched; 3 completed, but directories were passed over or entries\n"
                      "left where they were; 128+N ended by signal N.\n"
                      "\n"
                      "Read more: %1\n"),
    ZORVANT_ROW(HelpDirectoriesPosix, "A hidden directory (its name begins with \".\", as .git) and a directory\n"
                                      "without its owner's write bit are moved whole, and links are moved as links:\n"
                                      "such a directory is often a program's own store, whose files belong together.\n"
                                      "It stops the run where it would have to be copied (to another filesystem),\n"
                                      "and a read-only one does too, unless root moves it.\n"
                                      "On a stick without hard links (exFAT through FUSE) a copy is written under\n"
                                      "its final name: after a crash, only --resume of a --journal run knows a\n"
                                      "partial one for its own, removes it and copies again.\n"),
    ZORVANT_ROW(HelpDirectoriesWindows, "A directory with any attribute of its own (hidden, read-only, system,\n"
                                        "archive, compressed, a junction, ...) is moved whole: such a directory is\n"
                                        "often a program's own store, whose files belong together. It stops the run\n"
                                        "where it would have to be copied (to another drive).\n"
                                        "--jobs changes nothing here: each file is copied as it is moved.\n"),
    ZORVANT_ROW(ReadmeBesideProgram, "README.txt, in the folder of zorvant-flatten.exe"),
    ZORVANT_ROW(JournalUnwritable, "journal '%1' cannot be written: %2"),
    ZORVANT_ROW(JournalsNoDirectory, "the directory of the window's journals is not known: the environment names none"),
    ZORVANT_ROW(JournalsUnlisted, "the journals in '%1' cannot be listed: %2"),
    ZORVANT_ROW(NotProvenCopy, "'%1' stands where '%2' was to go, and nothing proves it this run's copy, though its "
                               "bytes are the same; it is left as it is: move it out of the way, then resume again"),
    ZORVANT_ROW(NotProvenLeft,
                "'%1' stands where '%2' was to go, and nothing proves it this run's copy; it is left as it is"),
    ZORVANT_ROW(MayBeCopyLeft, "'%1' may be the run's copy of '%2', but that cannot be proven: its filesystem numbers "
                               "its files afresh on each mount, and a size, a time or bytes alike prove nothing; both "
                               "are left as they are"),
    ZORVANT_ROW(MayBeCopyStop, "'%1' may be the run's copy of '%2', but that cannot be proven: its filesystem numbers "
                               "its files afresh on each mount, and a size, a time or bytes alike prove nothing; both "
                               "are left as they are: move '%1' out of the way, then resume again"),
    ZORVANT_ROW(JournalLineTooLong, "'%1' is not moved: its journal record would be longer than %2 bytes"),
    ZORVANT_ROW(SetAsideNotPutBack, "'%1', the source '%2' set aside, cannot be put back under its name: %3"),
    ZORVANT_ROW(TemporaryLeft, "'%1' is left: a temporary another run may have left, not proven this run's"),
    ZORVANT_ROW(NotARegularFile, "not a regular file"),
    ZORVANT_ROW(PolicyKept, "%1 records --on-conflict=%2, which a resume keeps; give none, or that one"),
    ZORVANT_ROW(PolicyKeptWithSeparator,
                "%1 records --on-conflict=%2 --path-separator='%3', which a resume keeps; give none, or that one"),
    ZORVANT_ROW(ChangedWhileCopied, "it changed while it was copied"),
    ZORVANT_ROW(CantCreate, "cannot create file %1"),
    ZORVANT_ROW(CantOpen, "cannot open file %1"),
    ZORVANT_ROW(CantMove, "cannot move %1"),
    ZORVANT_ROW(InOutError, "I/O error (%1)"),
    ZORVANT_ROW(FileNotFound, "file not found"),
    ZORVANT_ROW(InvalidFilename, "invalid file name"),
    ZORVANT_ROW(TooManyOpenFiles, "too many open files"),
    ZORVANT_ROW(AccessDenied, "file access denied"),
    ZORVANT_ROW(EndOfFile, "read beyond end of file"),
    ZORVANT_ROW(DiskFull, "disk full"),
    ZORVANT_ROW(InvalidInput, "invalid numeric input"),
};

#undef ZORVANT_ROW

// Compares each row's id with its index while compiling. A row left out in the middle, or two rows
// exchanged, puts some id at a foreign index and gives false; without this check Text would say
// another message's words. Rows missing at the very end go unnoticed here, since those before them
// still stand in their places.
constexpr bool InOrder() {
    for (std::size_t i = 0; i < std::size(Rows); ++i)
        if (static_cast<std::size_t>(Rows[i].id) != i) return false;
    return true;
}
// Text indexes Rows by the Msg's value with no check at run time, so a wrong order has to end the
// build.
static_assert(InOrder(), "the catalogue's rows must follow the order of Msg");
// Catches what InOrder cannot see, rows missing at the end. InvalidInput stands here for the last
// Msg: an entry added behind it in the enumeration must take its place in this line, and needs a
// row of its own at the end of Rows.
static_assert(std::size(Rows) == static_cast<std::size_t>(Msg::InvalidInput) + 1, "every text needs its row");

// A count with its noun: the English forms for one and for more, translated by the catalogue's plural rule.
struct Plural {
    // The msgctxt of the entry, as in Row; it also keeps "Directory" and "DirectoryWas" apart for
    // a translator, whose language may need a different sentence around each.
    const char* context;
    // The singular is also the key, the msgid, under which a catalogue's plural forms are looked
    // up; changing it means changing the .po files too.
    const char* one;
    // Said in English for every count but 1, zero included. It goes into the template as
    // msgid_plural but takes no part in the lookup.
    const char* many;
};
// Counted picks an entry by the numeric value of its Noun, so the order here must be that of the
// Noun enumeration. The assertions above look at Rows alone; a new noun needs its entry at the
// matching place.
constexpr Plural Plurals[] = {{"Entry", "%1 entry", "%1 entries"},
                              {"Directory", "%1 directory", "%1 directories"},
                              {"DirectoryWas", "%1 directory was", "%1 directories were"}};

// The run's language and its catalogue; English ("") has none.
std::string current;
// Shared by every text function here and replaced only by UseLanguage, together with current, so
// that the two speak of the same language. No lock guards either of them: the language has to be
// chosen before other threads ask for texts.
MessageCatalogue catalogue;

// Puts the arguments in for %1, %2 and so on in one pass from left to right. What was inserted is
// not scanned again, so a file name that itself holds "%1" comes out unchanged. One digit is read
// after the sign: "%10" is argument 1 followed by a 0. An argument may be used several times, as
// MayBeCopyStop does with its first, or not at all.
std::string Substitute(std::string_view format, std::initializer_list<std::string_view> arguments) {
    std::string text;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        // The index of the argument meant, counted from 0: for "%2" it is '2' - '1' = 1. A
        // character below '1' gives a negative difference, which turns into a huge unsigned number
        // and so fails the range test below. At the last character nothing follows, and
        // arguments.size() is taken as an index that fails the same test.
        const std::size_t n = i + 1 < format.size() ? static_cast<std::size_t>(format[i + 1] - '1') : arguments.size();
        // A percent sign that names no given argument is ordinary text: with one argument, "%2"
        // stays as the two characters it is, and so does a sign at the very end. No escape is
        // needed for a plain percent sign unless the digit of a given argument follows it.
        if (c == '%' && n < arguments.size()) {
            text += arguments.begin()[n];
            // Steps over the digit, which would otherwise be copied behind the argument.
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

// Finds the embedded catalogue whose language is exactly this name, case included; "ja_JP" does
// not find "ja" here, and CatalogueLanguage asks for both in turn. The result points into the
// embedded table, so nobody has to free it. Null means that there is no such catalogue, which the
// callers take as English.
const EmbeddedCatalogue* CatalogueOf(std::string_view language) {
    for (std::size_t i = 0; i < EmbeddedCatalogueCount; ++i)
        if (language == EmbeddedCatalogues[i].language) return &EmbeddedCatalogues[i];
    return nullptr;
}

} // namespace

// Goes through the wishes in order of preference and returns the first that can be met, as the
// name of an embedded catalogue, or "" for English. A wish without a catalogue is passed over: of
// "xx" and "ja", with a catalogue for "ja" alone, the answer is "ja". An empty list, or one in
// which nothing can be met, gives English.
std::string CatalogueLanguage(const std::vector<std::string>& wanted) {
    for (const std::string& entry : wanted) {
        // "ja_JP.UTF-8@modifier" asks for ja_JP, then for ja.
        const std::string name = entry.substr(0, entry.find_first_of(".@"));
        // These ask for untranslated texts, and English is what the rows hold, so the search ends
        // here rather than going on to a later wish. An entry made of a suffix alone, such as
        // ".UTF-8", is empty after the cut and ends it too.
        if (name.empty() || name == "C" || name == "POSIX") return {};
        // The part before the underscore: "ja_JP" gives "ja". Without an underscore find returns
        // npos, and the whole name is the language.
        const std::string language = name.substr(0, name.find('_'));
        // English needs no catalogue, so it is met at once. Were it left to the lookups below, a
        // wish for "en_GB" before "ja" could be passed over, and a reader who prefers English
        // would get Japanese.
        if (language == "en") return {};
        // The regional name comes before the bare language, so that a catalogue made for one
        // region wins over the general one.
        if (CatalogueOf(name) != nullptr) return name;
        if (CatalogueOf(language) != nullptr) return language;
    }
    return {};
}

// Sets the language of the whole run from the user's wishes as MessageLanguages lists them. The
// steps build on each other: UseLanguage settles current, and only then can current be handed on.
void ChooseLanguage() {
    UseLanguage(CatalogueLanguage(MessageLanguages()));
    // Takes current rather than the wish, so that the system's texts are asked for in the language
    // the program really speaks, "" where it fell back to English.
    UseSystemTextsIn(current);
}

// Switches current and catalogue together. A language without an embedded catalogue is no error:
// it becomes English, with "" as its name. The name has to match an embedded one exactly; wishes
// in the form of the environment go through CatalogueLanguage first.
void UseLanguage(const std::string& language) {
    const EmbeddedCatalogue* embedded = CatalogueOf(language);
    current = embedded != nullptr ? language : std::string();
    // Load is called for English as well, with an empty view, so that catalogue is set anew at
    // every switch and not just when a translation exists. The cast only lets the embedded bytes
    // be viewed as characters; nothing is copied here.
    catalogue.Load(embedded != nullptr
                       ? std::string_view(reinterpret_cast<const char*>(embedded->bytes), embedded->size)
                       : std::string_view());
}

// Hands out the shared string itself: a caller that keeps the reference sees the next UseLanguage
// change it, and one that needs the old value must copy it.
const std::string& CurrentLanguage() {
    return current;
}

// Looks the text up by context and English words, then fills in the arguments; without a
// translation the English row is filled in the same way. The views in arguments need to live only
// until the call returns, as the result is a string of its own.
std::string Text(Msg id, std::initializer_list<std::string_view> arguments) {
    const Row& row = Rows[static_cast<std::size_t>(id)];
    // The translation is converted before the arguments go in. They are inserted as the caller
    // gave them, so a file name does not pass through ToSystemText here.
    if (const std::string* translated = catalogue.Find(row.context, row.english))
        return Substitute(rtl::ToSystemText(*translated), arguments);
    return Substitute(row.english, arguments);
}

// Gives the number with its noun in the right form, ready to be an argument of Text: 2 with the
// third entry of Plurals gives "2 directories were", and CompletedPassedOver makes of it
// "completed, but 2 directories were passed over; ...".
std::string Counted(std::uint64_t count, Noun noun) {
    const Plural& plural = Plurals[static_cast<std::size_t>(noun)];
    const std::string number = std::to_string(count);
    // The count goes along because the catalogue's language decides which form fits; it may have
    // one form for all numbers, or more than two. The choice between one and many below is the
    // rule of English alone.
    if (const std::string* translated = catalogue.FindPlural(plural.context, plural.one, count))
        return Substitute(rtl::ToSystemText(*translated), {number});
    return Substitute(count == 1 ? plural.one : plural.many, {number});
}

// Builds the text of a .pot file from the same tables the program speaks from, so that a row added
// to Rows or Plurals appears in it without further work. The entry with the empty msgid at the
// start is the header by which PO files declare their character set.
std::string TranslationTemplate() {
    std::string pot = "# The texts of zorvant-flatten, for a translator's po/LANGUAGE.po.\n"
                      "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    // Writes a text as a PO string, in quotes and escaped. PO joins adjacent strings, so a long
    // text such as Help may be spread over several lines.
    const auto quoted = [](std::string_view text) {
        std::string out = "\"";
        for (const char c : text) {
            // The backslash is put in front here, and the character itself follows by the last
            // branch below. Without this a quote inside a text, as in NameHoldsReservedCharacter,
            // would end the PO string early.
            if (c == '"' || c == '\\') out += '\\';
            // Writes the escape \n, closes the string and opens another on the next line, so each
            // line of the text has its own line in the template. A text that ends in a line break
            // leaves an empty string "" at the end, which adds nothing when the strings are
            // joined.
            if (c == '\n') out += "\\n\"\n\"";
            else if (c == '\t') out += "\\t";
            else out += c;
        }
        return out + "\"";
    };
    for (const Row& row : Rows)
        pot += "msgctxt " + quoted(row.context) + "\nmsgid " + quoted(row.english) + "\nmsgstr \"\"\n\n";
    // Plural entries carry both English forms and two empty msgstr slots, matching English; a
    // language with another number of forms needs that many slots in its own .po file.
    for (const Plural& plural : Plurals)
        pot += "msgctxt " + quoted(plural.context) + "\nmsgid " + quoted(plural.one) + "\nmsgid_plural " +
               quoted(plural.many) + "\nmsgstr[0] \"\"\nmsgstr[1] \"\"\n\n";
    return pot;
}

// Words one of the engine's path messages in the run's language. If that is the engine's own
// language, its original text is used as it stands; otherwise the template's number selects a text
// of this catalogue, which may in turn be translated.
std::string EngineMessage(int templateId, const std::string& path) {
    if (current == EngineLanguage) {
        // This template's words are held in FmxUtils::SCantMove itself and not fetched by number
        // through LoadStr, so it has to be caught before the general case.
        if (templateId == FmxUtils::SCantMoveId) return rtl::FormatPath(FmxUtils::SCantMove, path);
        return rtl::FormatPath(rtl::LoadStr(templateId), path);
    }
    // The three templates that have a row of their own here. A further one needs a Msg, a row and
    // a case; until then it takes the default branch.
    switch (templateId) {
    case rtl::SFCreateError: return Text(Msg::CantCreate, {path});
    case rtl::SFOpenError: return Text(Msg::CantOpen, {path});
    case FmxUtils::SCantMoveId: return Text(Msg::CantMove, {path});
    // A template without a row keeps the string table's words, path included, even though the run
    // speaks another language: the message stays complete.
    default: return rtl::FormatPath(rtl::LoadStr(templateId), path);
    }
}

// Rewords an exception of the engine for the run's language, trying the most exact source first:
// the template and its path, then the fixed input/output texts, then the error code. What fits
// none of these is passed on in its own words.
std::string EngineMessage(const rtl::Exception& error) {
    if (current == EngineLanguage) return error.Message();
    // Zero marks an error that was not made from a template. Any other number is enough, with the
    // path, to build the message anew instead of translating a finished sentence.
    if (error.TemplateId() != 0) return EngineMessage(error.TemplateId(), error.TemplatePath());
    // The string table's input/output texts carry no template: the one the message is, or else the
    // numbered one.
    if (const auto* io = dynamic_cast<const rtl::EInOutError*>(&error)) {
        // Pairs each fixed text of the string table with its row here. An error is recognised by
        // its whole message being equal to the table's text, so a message with anything added to
        // it matches none of them.
        static constexpr std::pair<rtl::ResStringId, Msg> fixed[] = {{rtl::SFileNotFound, Msg::FileNotFound},
                                                                     {rtl::SInvalidFilename, Msg::InvalidFilename},
                                                                     {rtl::STooManyOpenFiles, Msg::TooManyOpenFiles},
                                                                     {rtl::SAccessDenied, Msg::AccessDenied},
                                                                     {rtl::SEndOfFile, Msg::EndOfFile},
                                                                     {rtl::SDiskFull, Msg::DiskFull},
                                                                     {rtl::SInvalidInput, Msg::InvalidInput}};
        for (const auto& [id, text] : fixed)
            if (error.Message() == rtl::LoadStr(id)) return Text(text);
        // An input/output error with none of the fixed texts is told by its number: code 5 gives
        // "I/O error (5)" in English.
        return Text(Msg::InOutError, {std::to_string(io->ErrorCode())});
    }
    // Reached by exceptions that have no template and are not an EInOutError, for which the
    // pointer cast gives null.
    return error.Message();
}

} // namespace cli
