// The undo of a journaled run: identity checked, nothing replaced, its own progress recorded in the journal.
#include "cli/Undo.h"

#include "cli/Catalogue.h"
#include "cli/DisplayText.h"
#include "cli/Journal.h"
#include "cli/JournalWriter.h"
#include "cli/Naming.h"
#include "cli/Platform.h"
#include "cli/Report.h"
#include "cli/Steps.h"
#include "FmxUtils/FmxUtils.h"
#include "rtl/Exception.h"
#include "rtl/ResStrings.h"

#include <chrono>
#include <new>
#include <vector>

namespace cli {

namespace {

// What became of an entry's move, as the journal and the disk tell it now.
enum class Standing {
    NeverMoved,   // its move never happened
    AlreadyBack,  // an earlier undo put it back (its record may have been lost to a crash)
    Moved,        // it stands at its destination as it was moved: to be put back
    Changed,      // something else stands where it went, or nothing does: left as it is
};

// The file at a path is the one the entry moved: its size and modification time, which a move keeps,
// and the device and inode the done record gives; without a done record (a crash right after a rename)
// the source's own, which only a rename keeps. A copy's done record is durable before its source goes.
bool IsTheMovedFile(const std::optional<FileIdentity>& found, const JournalEntry& entry)
{
    if (!found || found->size != entry.identity.size || found->mtime != entry.identity.mtime)
        return false;
    if (entry.done)
        return found->device == entry.doneDevice && found->inode == entry.doneInode;
    return found->device == entry.identity.device && found->inode == entry.identity.inode;
}

Standing Assess(const JournalEntry& entry, const rtl::Path& destinationDirectory, rtl::Path& at)
{
    if (entry.undone)
        return Standing::AlreadyBack;
    const std::optional<FileIdentity> atSource = IdentityOf(entry.source);
    const rtl::Path name = entry.done ? entry.givenName : entry.intendedName;
    at = destinationDirectory + rtl::PathDelim + name;
    // The very file still at its source: its move never ended (a copy to another filesystem whose
    // source a crash kept). A copy the run left at the destination stays there, a duplicate, not a loss.
    if (atSource && *atSource == entry.identity)
        return Standing::NeverMoved;
    if (IsTheMovedFile(IdentityOf(at), entry))
        return Standing::Moved;
    if (!entry.done)
        return Standing::NeverMoved;
    // Put back by an undo whose record a crash took: the same file at the source again.
    if (atSource && atSource->size == entry.identity.size && atSource->mtime == entry.identity.mtime)
        return Standing::AlreadyBack;
    return Standing::Changed;
}

// Creates the directories of the path that have gone since the run, from the top down.
void RecreateDirectories(const rtl::Path& directory)
{
    if (directory.empty() || Taken(directory))
        return;
    const rtl::Path parent = ParentDirectory(directory);
    if (parent.size() < directory.size())
        RecreateDirectories(parent);
    MakeDirectory(directory);
}

std::string Taken(std::chrono::steady_clock::time_point started)
{
    return DurationText(std::chrono::steady_clock::now() - started);
}

std::string Shown(const std::string& text, bool terminal)
{
    return terminal ? DisplayText(text) : text;
}

} // namespace

int Undo(const Options& options)
{
    const auto started = std::chrono::steady_clock::now();
    const bool terminal = StderrIsTerminal();
    int error = 0;
    const std::optional<std::string> text = ReadWholeFile(options.journal, error);
    if (!text) {
        Report(Text(Msg::WithCause, {Text(Msg::JournalLabel, {Shown(options.journal, terminal)}), SystemErrorText(error)}));
        return ExitUsage;
    }
    Journal journal;
    try {
        journal = ParseJournal(*text);
    } catch (const JournalError& damaged) {
        Report(Text(Msg::JournalDamagedNotUndone, {Text(Msg::JournalLabel, {Shown(options.journal, terminal)}),
                                                   damaged.what()}));
        return ExitError;
    }
    if (!journal.headerComplete) {
        Report(Text(Msg::JournalHeaderOnlyUndo, {Text(Msg::JournalLabel, {Shown(options.journal, terminal)})}));
        return ExitDone;
    }
    const rtl::Path& destination = journal.header.destination;

    std::unique_ptr<JournalWriter> writer;
    if (!options.dryRun) {
        std::unique_ptr<AppendFile> file = AppendFile::Open(options.journal, error);
        if (!file) {
            Report(Text(Msg::WithCause,
                        {Text(Msg::JournalLabel, {Shown(options.journal, terminal)}), SystemErrorText(error)}));
            return ExitUsage;
        }
        writer = std::make_unique<JournalWriter>(std::move(file), options.journal);
    }

    std::uint64_t putBack = 0;
    std::uint64_t left = 0;
    std::string report;
    try {
        if (writer) {
            // An undo's records follow the run's whole lines, never the torn end of one.
            writer->AppendDurably((journal.torn ? "\n" : "") + FormatNote("undo", UtcTimeNow()));
        }
        rtl::MoveGroup group;
        for (auto entry = journal.entries.rbegin(); entry != journal.entries.rend(); ++entry) {
            rtl::Path at;
            switch (Assess(*entry, destination, at)) {
            case Standing::NeverMoved:
                continue;
            case Standing::AlreadyBack:
                if (writer && !entry->undone && entry->done)
                    writer->Append(FormatUndone(entry->number));
                continue;
            case Standing::Changed:
                ++left;
                report += ReportLine(
                    Text(Msg::LeftNotTheMovedFile, {Shown(at, terminal), Shown(entry->source, terminal)}));
                continue;
            case Standing::Moved:
                break;
            }
            if (options.dryRun) {
                ++putBack;
                if (options.null)
                    WriteStdout(at + std::string(1, '\0') + entry->source + std::string(1, '\0'));
                else
                    WriteStdout(Shown(at, StdoutIsTerminal()) + "\t" + Shown(entry->source, StdoutIsTerminal()) + "\n");
                continue;
            }
            // Never onto anything that took the source path meanwhile.
            if (Taken(entry->source))
                throw rtl::CreateError(entry->source, rtl::ErrorNameTaken);
            RecreateDirectories(ParentDirectory(entry->source));
            // A file changed while it was copied back stays where the run put it (EFCantMove).
            FmxUtils::RelocateFile(at, entry->source, group);
            // Done once the group removes what stood at the destination: recorded before that.
            writer->Append(FormatUndone(entry->number));
            if (options.verbosity == Verbosity::Verbose)
                WriteStdout(Shown(at, StdoutIsTerminal()) + " -> " + Shown(entry->source, StdoutIsTerminal()) + "\n");
            if (group.Full()) {
                writer->Sync();
                FmxUtils::CompleteMoves(group);
            }
            ++putBack;
        }
        if (writer)
            writer->Sync();
        FmxUtils::CompleteMoves(group);
    } catch (const rtl::Exception& failure) {
        std::string message = ReportLine(Shown(rtl::ErrorDisplayText(EngineMessage(failure)), terminal));
        if (const int cause = failure.SystemError(); cause != 0)
            message += ReportLine(SystemErrorText(cause));
        WriteStderr(report + message +
                    ReportLine(Text(Msg::UndoStopped, {Counted(putBack, Noun::Entry), Taken(started)})));
        return ExitError;
    } catch (const JournalWriteError& failure) {
        WriteStderr(report + ReportLine(failure.what()));
        return ExitError;
    } catch (const std::bad_alloc&) {
        WriteStderr(report + ReportLine(Text(Msg::OutOfMemory)));
        return ExitError;
    }
    WriteStderr(report);
    if (StdoutError() != 0) {
        if (ReaderGone(StdoutError()))
            return ReaderGoneExitStatus();
        Report(Text(Msg::OutputUnwritable, {SystemErrorText(StdoutError())}));
        return ExitError;
    }
    if (options.verbosity != Verbosity::Quiet)
        Report(Text(options.dryRun ? Msg::WouldPutBack : Msg::PutBack,
                    {Counted(putBack, Noun::Entry),
                     left != 0 ? Text(Msg::LeftWhereTheyStand, {Counted(left, Noun::Entry)}) : std::string(),
                     Taken(started)}));
    return left != 0 ? ExitIncomplete : ExitDone;
}

} // namespace cli
