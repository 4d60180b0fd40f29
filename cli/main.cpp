// zorvant-flatten: the window's GO run from a terminal or a script, on the same engine.
#include "cli/DisplayText.h"
#include "cli/Options.h"
#include "cli/Platform.h"
#include "cli/ProgressLine.h"
#include "cli/Resume.h"
#include "cli/Steps.h"
#include "cli/Undo.h"

#include "rtl/Exception.h"
#include "rtl/Process.h"
#include "walk/Walk.h"

#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

constexpr std::string_view Program = "zorvant-flatten";

// Exit statuses, the same for every mode: every entry moved; an error stopped the run; nothing was
// done; the run went to its end, but something stayed where it was. 128+N for signal N.
constexpr int ExitDone = 0;
constexpr int ExitEngineError = 1;
constexpr int ExitUsage = 2;
constexpr int ExitIncomplete = 3;

constexpr std::string_view HelpText =
    "Usage: zorvant-flatten [OPTIONS] [--] SOURCE DESTINATION\n"
    "       zorvant-flatten --dry-run [-0] [OPTIONS] [--] SOURCE DESTINATION\n"
    "       zorvant-flatten --undo [--dry-run] FILE\n"
    "       zorvant-flatten --resume FILE [--on-conflict=POLICY]\n"
    "\n"
    "Moves every file anywhere beneath the directory SOURCE straight into the directory\n"
    "DESTINATION (the tree is flattened; the emptied sub-directories stay behind).\n"
    "A move is a rename; when the rename fails, a copy that never replaces an existing\n"
    "file. The first file that cannot be moved stops the run; what was moved stays moved.\n"
    "\n"
    "  --dry-run            walk as a run would and touch nothing: list each entry that\n"
    "                       would move as SOURCE<TAB>DESTINATION on standard output, then\n"
    "                       (on standard error) the count, the bytes to copy across\n"
    "                       filesystems against the free space, every conflict foreseen\n"
    "                       and, with the very message a run would give, where it would\n"
    "                       stop; the exit status is the one a run would end with\n"
    "  -0, --null           with --dry-run: end each field and each line with a NUL byte\n"
    "  --on-conflict=POLICY what to do with an entry whose name is taken in DESTINATION:\n"
    "                       stop    the move fails and the run stops (the default)\n"
    "                       skip    leave the entry where it is, go on, list it at the end\n"
    "                       number  take the first free name \"name (2).ext\", \"name (3).ext\"...\n"
    "                               (the extension is the part from the last dot; a name\n"
    "                               whose only dot is its first character has none)\n"
    "                       path    take its path below SOURCE as its name, the separators\n"
    "                               replaced (chapter_figures_figure.pdf), numbered if taken\n"
    "  --path-separator=SEP what replaces a separator for --on-conflict=path (default _)\n"
    "  --journal FILE       record every move in FILE, written ahead (a new file, never one\n"
    "                       that exists, and not inside SOURCE)\n"
    "  --undo FILE          move every entry FILE records back to its source path, last\n"
    "                       first, never replacing anything; with --dry-run, say what it would\n"
    "                       do. An entry that is no longer the file moved is left and named.\n"
    "                       Run it again after an interruption: it goes on where it stopped.\n"
    "  --resume FILE        finish the interrupted run FILE records, from its SOURCE into its\n"
    "                       DESTINATION, appending to FILE: an entry found moved is recorded\n"
    "                       done; a copy beside its still standing source that equals it byte\n"
    "                       for byte is kept and the source removed; one that differs is removed\n"
    "                       if FILE proves it ours, else the run stops naming it. Then the walk\n"
    "                       goes on. Give the interrupted run's --on-conflict.\n"
    "  --help               show this help and exit\n"
    "  --version            show the version and exit\n"
    "  --                   end of options (for a directory whose name begins with \"-\")\n"
    "\n"
    "A chosen name is claimed without replacing anything: an entry that loses a name to\n"
    "another program takes the next free one. A name longer than the filesystem allows is\n"
    "an error, never cut short.\n"
    "\n"
    "The journal is text, one record a line, fields separated by a tab; in a name, \"\\\" is\n"
    "written \"\\\\\", and every byte below 0x20 and 0x7F as \"\\xNN\", so any name survives:\n"
    "  zorvant-journal 1         first line: the format and its version\n"
    "  program NAME VERSION      then the header: the program,\n"
    "  started TIME              the start time (UTC),\n"
    "  source PATH               the source and\n"
    "  destination PATH          the destination directory\n"
    "  intent N SOURCE DEVICE INODE SIZE MTIME NAME\n"
    "                            entry N is about to move to NAME (durable before it moves;\n"
    "                            MTIME in nanoseconds since 1970)\n"
    "  done N NAME DEVICE INODE  entry N took NAME (durable before its source is removed)\n"
    "  undo TIME                 an undo started\n"
    "  undone N                  an undo put entry N back (or a resumed run removed a\n"
    "                            copy of it that was not whole)\n"
    "  resumed TIME              a resumed run started; its entries number on\n"
    "\n"
    "What a dry run cannot know in advance: space that other programs use meanwhile,\n"
    "rights and files that change before the run, and a filesystem's own refusals (a name\n"
    "it cannot store, a file over its size limit), which only the move itself meets.\n"
    "\n"
    "On a terminal, a progress line on standard error shows the files moved, the bytes\n"
    "copied across filesystems and the current name. Ctrl-C stops the run after the file\n"
    "being moved; a second Ctrl-C ends the program at once.\n"
    "\n"
    "A directory that cannot be searched is passed over: it is named on standard error\n"
    "with the system's reason, what it holds stays where it is, and the exit status is 3.\n"
    "After an error, the line below the message gives the system's cause.\n"
    "\n"
    "A move to another filesystem is a copy, built out of sight and made durable before its\n"
    "source is removed. On a USB stick whose filesystem has neither hard links nor a rename\n"
    "that refuses to replace (exFAT through FUSE), a file is copied straight under its final\n"
    "name: a crash during that copy can leave a partial file there, while the source stays whole.\n"
    "\n"
    "Exit status (the same for every mode):\n"
    "  0      every entry was moved\n"
    "  1      stopped by an error (the message says which entry, the next line why)\n"
    "  2      usage error, or an argument that is not a directory: nothing was touched\n"
    "  3      completed, but directories were passed over or entries left where they were\n"
    "  128+N  ended by signal N (130 for Ctrl-C)\n";

int UsageError(const std::string& what)
{
    std::string text(Program);
    text += ": " + what + "\nTry 'zorvant-flatten --help' for more information.\n";
    cli::WriteStderr(text);
    return ExitUsage;
}

// The directory part of a path as given ("." for a bare name).
rtl::Path Parent(const rtl::Path& path)
{
    const rtl::Path name = rtl::ExtractEntryName(path);
    if (name.size() == path.size())
        return ".";
    const rtl::Path parent = path.substr(0, path.size() - name.size());
    return parent.size() > 1 ? rtl::ExcludeTrailingPathDelimiter(parent) : parent;
}

// Brings one argument to directory-text form and checks that it names a directory; on success
// directory holds the path the walk is given.
int PrepareDirectory(const char* role, const rtl::Path& argument, rtl::Path& directory)
{
    const std::string label = std::string(role) + " '" + cli::DisplayText(argument) + "'";
    if (argument.empty())
        return UsageError(std::string(role) + " is empty");
    // The full form by the engine's own rule, lexically: ".." drops the step before it even when that
    // step is a symbolic link, as a directory list reports its directory.
    const rtl::Path text = rtl::ExpandDirectoryText(argument);
    if (text.empty())
        return UsageError(label + (rtl::GetCurrentDir().empty() ? ": the current directory cannot be read"
                                                                : ": the path is too long"));
    std::string reason;
    switch (cli::InspectPath(text, reason)) {
    case cli::PathKind::Missing:
        return UsageError(label + ": no such directory");
    case cli::PathKind::NotDirectory:
        return UsageError(label + ": not a directory");
    case cli::PathKind::Unreadable:
        return UsageError(label + ": " + reason);
    case cli::PathKind::Directory:
        break;
    }
    // The engine never follows a symbolic link while it walks (it opens every directory without
    // following one), so a link given on the command line would be walked as an empty directory.
    // Resolving it here is the user's own choice of directory, made explicit.
    directory = cli::ResolveLinks(text);
    if (directory.empty())
        return UsageError(label + ": cannot be resolved");
    return ExitDone;
}

// The error as the window's error box would show it, then the system's cause of the call that failed.
// On a terminal, control characters in a name are escaped so that a name cannot drive the terminal;
// elsewhere the bytes go out unchanged.
void ReportEngineError(const rtl::Exception& error, bool terminal)
{
    const std::string text = rtl::ErrorDisplayText(error.Message());
    std::string report = (terminal ? cli::DisplayText(text) : text) + "\n";
    if (const int cause = error.SystemError(); cause != 0)
        report += std::string(Program) + ": " + cli::SystemErrorText(cause) + "\n";
    cli::WriteStderr(report);
}

// Refuses a journal inside SOURCE: the walk would move the very file it is writing into.
int CheckJournalPlace(const rtl::Path& path, const rtl::Path& source)
{
    const std::string label = "journal '" + cli::DisplayText(path) + "'";
    const rtl::Path directory = cli::ResolveLinks(rtl::ExpandDirectoryText(Parent(path)));
    const rtl::Path inside = rtl::ExcludeTrailingPathDelimiter(source) + rtl::PathDelim;
    if (directory.empty())
        return UsageError(label + ": its directory cannot be found");
    if (directory == source || (directory + rtl::PathDelim).compare(0, inside.size(), inside) == 0)
        return UsageError(label + " lies inside SOURCE, which the run empties");
    return ExitDone;
}

// Creates the journal, never over an existing file, and writes its header durably.
int OpenJournal(const rtl::Path& path, const rtl::Path& source, const rtl::Path& destination,
                std::unique_ptr<cli::JournalWriter>& journal)
{
    if (const int status = CheckJournalPlace(path, source); status != ExitDone)
        return status;
    const std::string label = "journal '" + cli::DisplayText(path) + "'";
    int error = 0;
    std::unique_ptr<cli::AppendFile> file = cli::AppendFile::Create(path, error);
    if (!file)
        return UsageError(label + ": " + cli::SystemErrorText(error));
    journal = std::make_unique<cli::JournalWriter>(std::move(file), path);
    const cli::JournalHeader header{std::string(Program) + " " ZORVANT_VERSION, cli::UtcTimeNow(), source,
                                    destination};
    try {
        journal->AppendDurably(cli::FormatHeader(header));
    } catch (const cli::JournalWriteError& failure) {
        cli::WriteStderr(std::string(Program) + ": " + failure.what() + "\n");
        return ExitEngineError;
    }
    return ExitDone;
}

// After an error, what the journal holds of the moves before it is made durable; a failure here adds
// nothing the user can act on beyond the error already shown.
void SyncAfterError(cli::JournalWriter* journal)
{
    if (journal == nullptr)
        return;
    try {
        journal->Sync();
    } catch (const cli::JournalWriteError& failure) {
        cli::WriteStderr(std::string(Program) + ": " + failure.what() + "\n");
    }
}

// The walk from SOURCE into DESTINATION, a run or a dry run, with the journal if there is one (its
// entries numbered on from entriesBefore).
int Walk(const cli::Options& options, const rtl::Path& source, const rtl::Path& destination,
         std::unique_ptr<cli::JournalWriter> journal, std::uint64_t entriesBefore)
{
    const bool terminal = cli::StderrIsTerminal();
    // A dry run's list and summary are its output: no progress line between them.
    cli::ProgressLine progress(terminal && !options.dryRun);
    std::unique_ptr<cli::DryRunStep> dryRun;
    std::unique_ptr<cli::PolicyStep> policy;
    walk::EntryStep* step = nullptr; // the walk's own relocation
    if (options.dryRun)
        step = (dryRun = std::make_unique<cli::DryRunStep>(options, source, destination)).get();
    else if (options.policy != cli::ConflictPolicy::Stop || journal)
        step = (policy = std::make_unique<cli::PolicyStep>(options, source, destination, journal.get(),
                                                                    entriesBefore)).get();
    cli::CatchInterrupts();
    try {
        const walk::WalkEnd end = walk::checkf(source, walk::FixedDestination(destination), &progress, step);
        progress.Clear();
        if (journal)
            journal->Sync();
        if (end == walk::WalkEnd::Stopped) {
            cli::WriteStderr(std::string(Program) + ": interrupted; the files moved so far stay moved\n");
            return cli::InterruptExitStatus();
        }
        if (dryRun)
            return dryRun->Finish(progress.DirectoriesPassedOver());
        std::string report;
        if (policy)
            for (const rtl::Path& skipped : policy->Skipped())
                report += std::string(Program) + ": skipped, its name is taken: " +
                          (terminal ? cli::DisplayText(skipped) : skipped) + "\n";
        const std::uint64_t passed = progress.DirectoriesPassedOver();
        if (passed != 0)
            report += std::string(Program) + ": completed, but " + std::to_string(passed) +
                      (passed == 1 ? " directory was" : " directories were") +
                      " passed over; what they hold stays where it is\n";
        cli::WriteStderr(report);
        return report.empty() ? ExitDone : ExitIncomplete;
    } catch (const rtl::Exception& error) {
        progress.Clear();
        ReportEngineError(error, terminal);
        SyncAfterError(journal.get());
        return ExitEngineError;
    } catch (const cli::JournalWriteError& error) {
        progress.Clear();
        cli::WriteStderr(std::string(Program) + ": " + error.what() + "; the run stopped before the next move\n");
        return ExitEngineError;
    } catch (const std::bad_alloc&) {
        progress.Clear();
        cli::WriteStderr(std::string(Program) + ": out of memory\n");
        return ExitEngineError;
    }
}

// A run, or a dry run, of the walk from SOURCE into DESTINATION.
int Flatten(const cli::Options& options)
{
    rtl::Path source;
    rtl::Path destination;
    if (const int status = PrepareDirectory("SOURCE", options.operands[0], source); status != ExitDone)
        return status;
    if (const int status = PrepareDirectory("DESTINATION", options.operands[1], destination); status != ExitDone)
        return status;

    std::unique_ptr<cli::JournalWriter> journal;
    if (!options.journal.empty())
        if (const int status = OpenJournal(options.journal, source, destination, journal); status != ExitDone)
            return status;
    return Walk(options, source, destination, std::move(journal), 0);
}

// Finishes the run a journal records: what it left unfinished is settled, then the walk goes on from
// its SOURCE into its DESTINATION, appending to the same journal.
int Resume(const cli::Options& options)
{
    const bool terminal = cli::StderrIsTerminal();
    const std::string label = "journal '" + cli::DisplayText(options.journal) + "'";
    int error = 0;
    const std::optional<std::string> text = cli::ReadWholeFile(options.journal, error);
    if (!text)
        return UsageError(label + ": " + cli::SystemErrorText(error));
    cli::Journal journal;
    try {
        journal = cli::ParseJournal(*text);
    } catch (const cli::JournalError& damaged) {
        return UsageError(label + ", " + damaged.what() + "; nothing was resumed");
    }
    if (!journal.headerComplete)
        return UsageError(label + " ends inside its header: its run moved nothing; run it anew with --journal");
    // The header must still name the very directories the run walked: the walk goes on from them.
    rtl::Path source;
    rtl::Path destination;
    for (const auto& [role, recorded, resolved] :
         {std::tuple<const char*, const rtl::Path&, rtl::Path&>{"the journal's SOURCE", journal.header.source, source},
          std::tuple<const char*, const rtl::Path&, rtl::Path&>{"the journal's DESTINATION",
                                                                journal.header.destination, destination}}) {
        if (const int status = PrepareDirectory(role, recorded, resolved); status != ExitDone)
            return status;
        if (resolved != recorded)
            return UsageError(std::string(role) + " '" + cli::DisplayText(recorded) + "' leads to '" +
                              cli::DisplayText(resolved) + "' now, not to the directory the run walked");
    }

    if (const int status = CheckJournalPlace(options.journal, source); status != ExitDone)
        return status;
    std::unique_ptr<cli::AppendFile> file = cli::AppendFile::Open(options.journal, error);
    if (!file)
        return UsageError(label + ": " + cli::SystemErrorText(error));
    auto writer = std::make_unique<cli::JournalWriter>(std::move(file), options.journal);
    try {
        // The records of this run follow the earlier run's whole lines, never the torn end of one.
        writer->AppendDurably((journal.torn ? "\n" : "") + cli::FormatNote("resumed", cli::UtcTimeNow()));
        std::uint64_t settled = 0;
        if (const std::optional<std::string> stop = cli::SettleUnfinished(options, journal, *writer, terminal, settled)) {
            cli::WriteStderr(*stop + std::string(Program) + ": the run was not resumed\n");
            return ExitEngineError;
        }
        if (settled != 0)
            cli::WriteStderr(std::string(Program) + ": " + std::to_string(settled) +
                             (settled == 1 ? " entry" : " entries") + " the interrupted run left unfinished settled\n");
    } catch (const cli::JournalWriteError& failure) {
        cli::WriteStderr(std::string(Program) + ": " + failure.what() + "\n");
        return ExitEngineError;
    }
    return Walk(options, source, destination, std::move(writer), journal.entries.size());
}

} // namespace

int main(int argc, char** argv)
{
    // The walk holds one open directory per level of the source tree.
    rtl::RaiseOpenFileLimit();
    cli::Options options;
    if (const std::optional<std::string> error =
            cli::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options))
        return UsageError(*error);
    // Before any mode asks whether standard error takes the progress line's terminal sequences.
    cli::PrepareStderrTerminal();
    switch (options.mode) {
    case cli::Mode::Help:
        cli::WriteStdout(HelpText);
        return ExitDone;
    case cli::Mode::Version:
        cli::WriteStdout(std::string(Program) + " " ZORVANT_VERSION "\n");
        return ExitDone;
    case cli::Mode::Flatten:
        break;
    case cli::Mode::Undo:
        return cli::Undo(options);
    case cli::Mode::Resume:
        return Resume(options);
    }
    return Flatten(options);
}
