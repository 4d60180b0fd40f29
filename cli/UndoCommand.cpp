// The command line's undo: the journal read and held, the recovery layer's putting back worded as it goes.
#include "cli/Undo.h"

#include "cli/Catalogue.h"
#include "cli/DisplayText.h"
#include "cli/JournalText.h"
#include "cli/Platform.h"
#include "cli/Report.h"
#include "cli/RunLocks.h"
#include "journal/Undo.h"
#include "rtl/Exception.h"
#include "rtl/Process.h"
#include "rtl/ResStrings.h"

#include <chrono>
#include <memory>
#include <new>
#include <string>

namespace cli {

namespace {

// What the undo says: each entry put back (listed by a dry run, named when verbose), each file left
// and each note as a line of the report, and the summary at the end.
class UndoReport final : public journal::UndoObserver {
public:
    explicit UndoReport(const Options& options) : options_(options) {}

    void PutBack(const rtl::Path& at, const rtl::Path& source) override {
        ++putBack_;
        if (options_.dryRun) {
            std::string line;
            AppendListLine(line, at, source, options_.null);
            WriteStdout(line);
        } else if (options_.verbosity == Verbosity::Verbose) {
            WriteStdout(MoveLine(at, source, options_.null, StdoutIsTerminal()));
        }
    }
    void Left(const journal::RecoveryNote& note) override {
        ++left_;
        report_ += RecoveryLine(note);
    }
    void Noted(const journal::RecoveryNote& note) override { report_ += RecoveryLine(note); }

    // The exit status of an undo that put back all it could, with the report and the summary said.
    int Finish() const {
        WriteStderr(report_);
        if (StdoutError() != 0) {
            if (ReaderGone(StdoutError())) return ReaderGoneExitStatus();
            Report(Text(Msg::OutputUnwritable, {SystemErrorText(StdoutError())}));
            return ExitError;
        }
        if (options_.verbosity != Verbosity::Quiet)
            Report(Text(options_.dryRun ? Msg::WouldPutBack : Msg::PutBack,
                        {Counted(putBack_, Noun::Entry),
                         left_ != 0 ? Text(Msg::LeftWhereTheyStand, {Counted(left_, Noun::Entry)}) : std::string(),
                         Elapsed()}));
        return left_ != 0 ? ExitIncomplete : ExitDone;
    }
    // The exit status of an undo that the error's lines stopped, with the report said before them.
    int Stopped(const std::string& error) const {
        WriteStderr(report_ + error + ReportLine(Text(Msg::UndoStopped, {Counted(putBack_, Noun::Entry), Elapsed()})));
        return ExitError;
    }
    int OutOfMemory() const {
        WriteStderr(report_ + ReportLine(Text(Msg::OutOfMemory)));
        return ExitError;
    }

private:
    std::string Elapsed() const { return DurationText(std::chrono::steady_clock::now() - started_); }

    const Options& options_;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::uint64_t putBack_ = 0;
    std::uint64_t left_ = 0;
    std::string report_;
};

} // namespace

int Undo(const Options& options) {
    JournalRefusal refusal;
    const std::optional<Journal> journal = LoadJournal(options.journal, refusal);
    if (!journal) {
        Report(refusal.damaged ? Text(Msg::JournalDamagedNotUndone, {refusal.label, refusal.text}) : refusal.text);
        return ExitUsage;
    }
    if (!journal->headerComplete) {
        Report(Text(Msg::JournalHeaderOnlyUndo, {Text(Msg::JournalLabel, {DisplayText(options.journal)})}));
        return ExitDone;
    }
    // An undo moves entries back into the run's directories: held as a run holds them, before the
    // journal is written to; a dry run only looks.
    RunLocks locks;
    if (const std::optional<int> refused = locks.Take(journal->header.source, journal->header.destination,
                                                      options.dryRun))
        return *refused;
    std::unique_ptr<JournalWriter> writer;
    if (!options.dryRun) {
        std::string why;
        writer = ReopenJournal(options.journal, *journal, why);
        if (!writer) {
            Report(why);
            return ExitUsage;
        }
        try {
            // The undo's temporaries carry its own tag: a later undo or resume proves them by it.
            writer->AppendDurably(FormatNote("undo", UtcTimeNow(), FileClockMoment()) +
                                  FormatMounts(journal->header.source, journal->header.destination) +
                                  FormatTemporaries(rtl::TemporaryTag()));
        } catch (const JournalWriteError& failure) {
            Report(JournalWriteText(failure));
            return ExitError;
        }
    }
    UndoReport report(options);
    try {
        journal::PutBackRun(*journal, writer.get(), report);
    } catch (const rtl::Exception& failure) {
        std::string message = ReportLine(DisplayText(rtl::ErrorDisplayText(EngineMessage(failure))));
        if (const int cause = failure.SystemError(); cause != 0) message += ReportLine(SystemErrorText(cause));
        return report.Stopped(message);
    } catch (const JournalWriteError& failure) {
        return report.Stopped(ReportLine(JournalWriteText(failure)));
    } catch (const std::bad_alloc&) {
        return report.OutOfMemory();
    }
    return report.Finish();
}

} // namespace cli
