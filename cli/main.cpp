// zorvant-flatten: the window's GO run from a terminal or a script, on the same engine.
#include "cli/Catalogue.h"
#include "cli/DisplayText.h"
#include "cli/JournalText.h"
#include "cli/Options.h"
#include "cli/Platform.h"
#include "cli/ProgressLine.h"
#include "cli/Report.h"
#include "cli/RunLocks.h"
#include "cli/Steps.h"
#include "cli/Undo.h"
#include "journal/Naming.h"
#include "journal/Resume.h"
#include "journal/StateDirectory.h"

#include "rtl/Exception.h"
#include "rtl/Process.h"
#include "rtl/ResStrings.h"
#include "walk/Walk.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {


using cli::ExitDone;
using cli::ExitError;
using cli::ExitIncomplete;
using cli::ExitUsage;
using cli::Msg;
using cli::Text;

int UsageError(const std::string& what) {
    cli::WriteStderr(cli::ReportLine(what) + cli::ReportLine(Text(Msg::TryHelp, {cli::ProgramName})));
    return ExitUsage;
}

// Brings one argument to directory-text form and checks that it names a directory; on success
// directory holds the path the walk is given.
int PrepareDirectory(const std::string& role, const rtl::Path& argument, rtl::Path& directory) {
    const std::string label = Text(Msg::Labelled, {role, cli::DisplayText(argument)});
    if (argument.empty()) return UsageError(Text(Msg::IsEmpty, {role}));
    // The full form by the engine's own rule, lexically: ".." drops the step before it even when that
    // step is a symbolic link, as a directory list reports its directory.
    const rtl::Path text = rtl::ExpandDirectoryText(argument);
    if (text.empty())
        return UsageError(
            Text(rtl::GetCurrentDir().empty() ? Msg::CurrentDirectoryUnreadable : Msg::PathTooLong, {label}));
    int cause = 0;
    switch (rtl::InspectPath(text, cause)) {
    case cli::PathKind::Missing: return UsageError(Text(Msg::NoSuchDirectory, {label}));
    case cli::PathKind::NotDirectory: return UsageError(Text(Msg::NotADirectory, {label}));
    case cli::PathKind::Unreadable: return UsageError(Text(Msg::WithCause, {label, cli::SystemErrorText(cause)}));
    case cli::PathKind::Directory: break;
    }
    // The engine never follows a symbolic link while it walks (it opens every directory without
    // following one), so a link given on the command line would be walked as an empty directory.
    // Resolving it here is the user's own choice of directory, made explicit.
    directory = cli::ResolveLinks(text);
    if (directory.empty()) return UsageError(Text(Msg::CannotBeResolved, {label}));
    return ExitDone;
}

// The system's cause of the error that stopped the run at the entry, and what it means where the
// engine's fixed message cannot say it: the entry a taken name was for, and a directory that would
// have had to be copied, as the dry run says it.
std::string CauseText(const rtl::Exception& error, const rtl::Path& entry, const rtl::Path& destination) {
    const int cause = error.SystemError();
    const std::string system = cli::SystemErrorText(cause);
    if (error.TemplateId() == rtl::SFCreateError && cause == rtl::ErrorNameTaken && !entry.empty())
        return Text(Msg::NameTakenFor, {system, cli::DisplayText(entry)});
    if (error.TemplateId() == rtl::SFOpenError && cause == rtl::ErrorIsDirectory) {
        const std::optional<cli::FileIdentity> from = cli::IdentityOf(error.TemplatePath());
        const std::optional<cli::FileIdentity> to = cli::IdentityOf(destination);
        if (from && to && from->device != to->device)
            return Text(Msg::WithCause, {system, Text(Msg::CannotBeCopiedAcross)});
    }
    return system;
}

// The error as the window's error box would show it, then the system's cause of the call that failed.
// Control characters in a name are escaped, to a file or a pipe too: a line end in a name would split
// the message, and a log shown later on a terminal would drive it.
void ReportEngineError(const rtl::Exception& error, const rtl::Path& entry, const rtl::Path& destination) {
    std::string report = cli::ReportLine(cli::DisplayText(rtl::ErrorDisplayText(cli::EngineMessage(error))));
    if (error.SystemError() != 0) report += cli::ReportLine(CauseText(error, entry, destination));
    cli::WriteStderr(report);
}

// Refuses a journal inside SOURCE: the walk would move the very file it is writing into.
int CheckJournalPlace(const rtl::Path& path, const rtl::Path& source) {
    const std::string label = Text(Msg::JournalLabel, {cli::DisplayText(path)});
    const rtl::Path directory = cli::ResolveLinks(rtl::ExpandDirectoryText(journal::ParentDirectory(path)));
    const rtl::Path inside = rtl::ExcludeTrailingPathDelimiter(source) + rtl::PathDelim;
    if (directory.empty()) return UsageError(Text(Msg::JournalDirectoryMissing, {label}));
    if (directory == source || (directory + rtl::PathDelim).compare(0, inside.size(), inside) == 0)
        return UsageError(Text(Msg::JournalInsideSource, {label}));
    return ExitDone;
}

// Creates the journal, never over an existing file, and writes its header durably.
int OpenJournal(const cli::Options& options, const rtl::Path& source, const rtl::Path& destination,
                std::unique_ptr<cli::JournalWriter>& journal) {
    const rtl::Path& path = options.journal;
    if (const int status = CheckJournalPlace(path, source); status != ExitDone) return status;
    const std::string label = Text(Msg::JournalLabel, {cli::DisplayText(path)});
    int error = 0;
    std::unique_ptr<cli::AppendFile> file = cli::AppendFile::Create(path, error);
    if (!file) return UsageError(Text(Msg::WithCause, {label, cli::SystemErrorText(error)}));
    journal = std::make_unique<cli::JournalWriter>(std::move(file), path, 0);
    // What a resume needs to give each entry the names this run would have: its policy and separator.
    const cli::JournalHeader header{std::string(cli::ProgramName) + " " ZORVANT_VERSION,
                                    cli::UtcTimeNow(),
                                    cli::FileClockMoment(),
                                    source,
                                    destination,
                                    options.policy,
                                    options.pathSeparator,
                                    rtl::TemporaryTag()};
    try {
        journal->AppendDurably(cli::FormatHeader(header) + cli::FormatMounts(source, destination));
    } catch (const cli::JournalWriteError& failure) {
        cli::Report(cli::JournalWriteText(failure));
        return ExitError;
    }
    return ExitDone;
}

// After an error, what the journal holds of the moves before it is made durable; a failure here adds
// nothing the user can act on beyond the error already shown.
void SyncAfterError(cli::JournalWriter* journal) {
    if (journal == nullptr) return;
    try {
        journal->Sync();
    } catch (const cli::JournalWriteError& failure) {
        cli::Report(cli::JournalWriteText(failure));
    }
}

// The exit status once standard output could not be written, with the error said (a reader that went
// away ends the program quietly, as it ends a pipeline's other programs); nothing while it could.
std::optional<int> OutputFailure() {
    const int error = cli::StdoutError();
    if (error == 0) return std::nullopt;
    if (cli::ReaderGone(error)) return cli::ReaderGoneExitStatus();
    cli::Report(Text(Msg::OutputUnwritable, {cli::SystemErrorText(error)}));
    return ExitError;
}

// The run's one line of what it did, unless it is to be quiet.
void ReportSummary(const cli::Options& options, const std::string& summary) {
    if (options.verbosity != cli::Verbosity::Quiet) cli::Report(summary);
}

// What a second interrupt says as it ends the program at once: the progress line erased, and what is
// left behind (a copy whose source is not yet removed stays beside it; a journal's resume finishes it).
std::string SecondInterruptLine(const cli::Options& options, bool journaled, const cli::ProgressLine& progress) {
    const std::string line = progress.Drawing() ? "\r\x1b[K" : "";
    if (options.dryRun) return line + cli::ReportLine(Text(Msg::StoppedAtOnceDry));
    if (!journaled) return line + cli::ReportLine(Text(Msg::StoppedAtOnce));
    return line + cli::ReportLine(Text(Msg::StoppedAtOnceResume, {cli::DisplayText(options.journal)}));
}

// The walk from SOURCE into DESTINATION, a run or a dry run, with the journal if there is one (its
// entries numbered on from entriesBefore).
int Walk(const cli::Options& options, const rtl::Path& source, const rtl::Path& destination,
         std::unique_ptr<cli::JournalWriter> journal, std::uint64_t entriesBefore) {
    const auto started = std::chrono::steady_clock::now();
    const bool terminal = cli::StderrIsTerminal();
    // A dry run's list and summary are its output, and a verbose run's lines its progress: no progress
    // line between them; nor one where the terminal takes no sequences to redraw it.
    cli::ProgressLine progress(terminal && !options.dryRun && options.verbosity == cli::Verbosity::Normal &&
                                   !cli::TerminalIsDumb(),
                               options.verbosity == cli::Verbosity::Quiet, source);
    std::unique_ptr<cli::DryRunStep> dryRun;
    std::unique_ptr<cli::PolicyStep> policy;
    walk::EntryStep* step = nullptr;
    if (options.dryRun) step = (dryRun = std::make_unique<cli::DryRunStep>(options, source, destination)).get();
    else
        step = (policy = std::make_unique<cli::PolicyStep>(options, source, destination, journal.get(), entriesBefore))
                   .get();
    const auto summary = [&] {
        const auto taken = std::chrono::steady_clock::now() - started;
        return dryRun ? dryRun->Summary(progress.DirectoriesPassedOver(), taken)
                      : cli::RunSummaryText(policy->EntriesMoved(), progress.BytesCopied(),
                                            progress.DirectoriesPassedOver(), taken);
    };
    cli::CatchInterrupts(SecondInterruptLine(options, journal != nullptr, progress));
    try {
        const walk::WalkEnd end = walk::checkf(source, walk::FixedDestination(destination), &progress, step,
                                               options.jobs);
        progress.Clear();
        if (journal) journal->Sync();
        if (dryRun) dryRun->FlushList();
        if (const std::optional<int> failed = OutputFailure()) {
            // Entries moved before the output failed stay moved: the user is told how many. A dry run
            // has moved nothing, and its count would be of a list cut short.
            if (policy && *failed != cli::ReaderGoneExitStatus()) ReportSummary(options, summary());
            return *failed;
        }
        if (const int cause = progress.SourceUnsearchable(); cause != 0) {
            // Nothing could be listed, so nothing moved: no directory passed over, but a run that failed.
            cli::WriteStderr(
                cli::ReportLine(Text(Msg::SourceUnsearchable,
                                     {Text(Msg::Labelled, {Text(Msg::RoleSource), cli::DisplayText(source)})})) +
                cli::ReportLine(cli::SystemErrorText(cause)));
            ReportSummary(options, summary());
            return ExitError;
        }
        if (end == walk::WalkEnd::Stopped) {
            cli::Report(Text(Msg::Interrupted));
            ReportSummary(options, summary());
            return cli::InterruptExitStatus();
        }
        if (dryRun) {
            const int status = dryRun->Finish(progress.DirectoriesPassedOver());
            ReportSummary(options, summary());
            return status;
        }
        std::string report;
        for (const rtl::Path& skipped : policy->Skipped())
            report += cli::ReportLine(Text(Msg::SkippedNameTaken, {cli::DisplayText(skipped)}));
        const std::uint64_t passed = progress.DirectoriesPassedOver();
        if (passed == 1) report += cli::ReportLine(Text(Msg::CompletedOnePassedOver));
        else if (passed != 0)
            report += cli::ReportLine(Text(Msg::CompletedPassedOver, {cli::Counted(passed, cli::Noun::DirectoryWas)}));
        cli::WriteStderr(report);
        ReportSummary(options, summary());
        return report.empty() ? ExitDone : ExitIncomplete;
    } catch (const rtl::Exception& error) {
        progress.Clear();
        ReportEngineError(error, progress.CurrentEntry(), destination);
        SyncAfterError(journal.get());
        ReportSummary(options, summary());
        return ExitError;
    } catch (const cli::JournalWriteError& error) {
        progress.Clear();
        cli::Report(Text(Msg::JournalStoppedRun, {cli::JournalWriteText(error)}));
        ReportSummary(options, summary());
        return ExitError;
    } catch (const std::bad_alloc&) {
        progress.Clear();
        cli::Report(Text(Msg::OutOfMemory));
        return ExitError;
    }
}

// A run, or a dry run, of the walk from SOURCE into DESTINATION.
int Flatten(const cli::Options& options) {
    rtl::Path source;
    rtl::Path destination;
    if (const int status = PrepareDirectory(Text(Msg::RoleSource), options.operands[0], source); status != ExitDone)
        return status;
    if (const int status = PrepareDirectory(Text(Msg::RoleDestination), options.operands[1], destination);
        status != ExitDone)
        return status;

    // Held from before the journal is made to the end of the run; a dry run only looks.
    cli::RunLocks locks;
    if (const std::optional<int> refused = locks.Take(source, destination, options.dryRun)) return *refused;
    std::unique_ptr<cli::JournalWriter> journal;
    if (!options.journal.empty())
        if (const int status = OpenJournal(options, source, destination, journal); status != ExitDone) return status;
    return Walk(options, source, destination, std::move(journal), 0);
}

// Reads and checks the journal a resumed run takes up (the very directories it was made for, every
// path confined to them), and the policy it keeps; the exit status of a refusal, else nothing.
std::optional<int> ReadJournalToResume(const cli::Options& options, cli::Journal& journal, cli::Options& resumed) {
    const std::string label = Text(Msg::JournalLabel, {cli::DisplayText(options.journal)});
    cli::JournalRefusal refusal;
    std::optional<cli::Journal> read = cli::LoadJournal(options.journal, refusal);
    if (!read)
        return UsageError(refusal.damaged ? Text(Msg::JournalDamagedNotResumed, {refusal.label, refusal.text})
                                          : refusal.text);
    journal = std::move(*read);
    if (!journal.headerComplete) return UsageError(Text(Msg::JournalHeaderOnlyResume, {label}));
    // The run's own policy gives each entry its names, in the settling and in the walk that goes on.
    resumed = options;
    resumed.policy = journal.header.policy;
    resumed.pathSeparator = journal.header.separator;
    if (options.policyGiven && (options.policy != resumed.policy || (options.policy == cli::ConflictPolicy::Path &&
                                                                     options.pathSeparator != resumed.pathSeparator)))
        return UsageError(resumed.policy == cli::ConflictPolicy::Path
                              ? Text(Msg::PolicyKeptWithSeparator,
                                     {label, cli::PolicyName(resumed.policy), cli::DisplayText(resumed.pathSeparator)})
                              : Text(Msg::PolicyKept, {label, cli::PolicyName(resumed.policy)}));
    return std::nullopt;
}

// Finishes the run a journal records: what it left unfinished is settled, then the walk goes on from
// its SOURCE into its DESTINATION, appending to the same journal.
int Resume(const cli::Options& options) {
    cli::Journal journal;
    cli::Options resumed;
    if (const std::optional<int> refused = ReadJournalToResume(options, journal, resumed)) return *refused;
    const rtl::Path& source = journal.header.source;
    const rtl::Path& destination = journal.header.destination;
    if (const int status = CheckJournalPlace(options.journal, source); status != ExitDone) return status;
    // Before anything is appended to the journal or settled.
    cli::RunLocks locks;
    if (const std::optional<int> refused = locks.Take(source, destination, false)) return *refused;
    std::string why;
    std::unique_ptr<cli::JournalWriter> writer = cli::ReopenJournal(options.journal, journal, why);
    if (!writer) return UsageError(why);
    std::string unproven;
    try {
        // The resume's temporaries carry its own tag: a later resume proves them by it.
        writer->AppendDurably(cli::FormatNote("resumed", cli::UtcTimeNow(), cli::FileClockMoment()) +
                              cli::FormatMounts(source, destination) + cli::FormatTemporaries(rtl::TemporaryTag()));
        // The run's own policy settles its entries: the resumed options hold the header's.
        const journal::SettleOutcome outcome = journal::SettleUnfinished(journal, *writer);
        if (outcome.stop) {
            cli::WriteStderr(cli::RecoveryLine(*outcome.stop) + cli::ReportLine(Text(Msg::NotResumed)));
            return ExitError;
        }
        for (const journal::RecoveryNote& note : outcome.unproven) unproven += cli::RecoveryLine(note);
        // A temporary left is no entry's: named, it leaves the run's outcome as it is.
        std::string left;
        for (const journal::RecoveryNote& note : outcome.temporariesLeft) left += cli::RecoveryLine(note);
        cli::WriteStderr(left + unproven);
        if (outcome.settled != 0 && options.verbosity != cli::Verbosity::Quiet)
            cli::Report(Text(Msg::Settled, {cli::Counted(outcome.settled, cli::Noun::Entry)}));
    } catch (const cli::JournalWriteError& failure) {
        cli::Report(cli::JournalWriteText(failure));
        return ExitError;
    }
    const int status = Walk(resumed, source, destination, std::move(writer), journal.entries.size());
    // A file left beside its entry's source, that nothing proves the run's, leaves the run incomplete.
    return status == ExitDone && !unproven.empty() ? ExitIncomplete : status;
}

// Lists the journals the window keeps of its runs, oldest first: each one's path, and its run's
// SOURCE and DESTINATION where its header can be read, escaped as the lists of a dry run are.
int ListJournals() {
    const std::optional<rtl::Path> directory = journal::JournalDirectory();
    if (!directory) {
        cli::Report(Text(Msg::JournalsNoDirectory));
        return ExitError;
    }
    int error = 0;
    const std::vector<journal::ListedJournal> journals = journal::ListJournals(*directory, error);
    if (error != 0) {
        cli::Report(Text(Msg::JournalsUnlisted, {cli::DisplayText(*directory), cli::SystemErrorText(error)}));
        return ExitError;
    }
    std::string list;
    for (const journal::ListedJournal& listed : journals) {
        list += cli::ListedText(listed.path);
        if (listed.header)
            list += '\t' + cli::ListedText(listed.header->source) + '\t' + cli::ListedText(listed.header->destination);
        list += '\n';
    }
    cli::WriteStdout(list);
    return OutputFailure().value_or(ExitDone);
}

// Writes the text that is the whole of the program's output (the help, the version).
int Show(const std::string& text) {
    cli::WriteStdout(text);
    return OutputFailure().value_or(ExitDone);
}

} // namespace

int main(int argc, char** argv) {
    // The walk holds one open directory per level of the source tree.
    rtl::RaiseOpenFileLimit();
    cli::KeepBrokenPipesFromEnding();
    // Before the first text, which is then in the user's language.
    cli::ChooseLanguage();
    cli::Options options;
    if (const std::optional<std::string> error = cli::ParseOptions(cli::ProgramArguments(argc, argv), options))
        return UsageError(*error);
    // Before any mode asks whether standard error takes the progress line's terminal sequences.
    cli::PrepareStderrTerminal();
    switch (options.mode) {
    case cli::Mode::Help: return Show(Text(Msg::Help, {cli::ManualReference(), cli::HelpDirectoryNotes()}));
    case cli::Mode::Version: return Show(std::string(cli::ProgramName) + " " ZORVANT_VERSION "\n");
    case cli::Mode::Flatten: break;
    case cli::Mode::Undo: return cli::Undo(options);
    case cli::Mode::Resume: return Resume(options);
    case cli::Mode::ListJournals: return ListJournals();
    }
    return Flatten(options);
}
