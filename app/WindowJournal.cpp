// The window's walk step: the engine's own move of each entry, with the journal's records around it while the journal can be written.
#include "app/WindowJournal.h"

#include "FmxUtils/FmxUtils.h"
#include "journal/RunRecorder.h"
#include "journal/StateDirectory.h"
#include "rtl/DirectoryEntries.h"
#include "rtl/FileClock.h"
#include "rtl/FileIdentity.h"
#include "rtl/Process.h"

#include <memory>
#include <string>

namespace app {

namespace {

// RelocateStep with a journal: every entry moves as the walk's own step moves it, and the journal,
// made at the first entry the walk lists, records the moves for as long as it can be written.
class JournaledStep final : public walk::EntryStep {
public:
    JournaledStep(const rtl::Path& source, const rtl::Path& destination, std::optional<rtl::Path> journalDirectory)
        : source_(source), directory_(destination), journalDirectory_(std::move(journalDirectory)) {
        // A journal whose directories are not their resolved paths is refused by every undo.
        planned_ = journalDirectory_ && rtl::ResolveLinks(source_) == source_ &&
                   rtl::ResolveLinks(directory_) == directory_ &&
                   !journal::WithinDirectory(*journalDirectory_, source_);
    }

    void Step(const rtl::EntryAt& entry, const rtl::Path& destination, rtl::MoveGroup& group) override {
        if (!Open() || journal::LiesIn(directory_, entry.path, entry.name)) {
            FmxUtils::RelocateFile(entry, destination, group);
            return;
        }
        // A directory standing at the name takes a copy of the file, which stays: nothing moves.
        const rtl::AttributeWord standing = rtl::GetEntryAttributes(destination);
        if (standing != rtl::faInvalid && (standing & rtl::faDirectory) != 0) {
            FmxUtils::RelocateFile(entry, destination, group);
            return;
        }
        Record([&] { recorder_->Intend(entry.path, entry.name); });
        FmxUtils::RelocateFile(entry, destination, group);
        if (recorder_) recorder_->Moved(entry.name);
    }
    // The walk goes the journaled run's way from the start, whatever becomes of the journal.
    std::size_t ReadAhead() const override { return planned_ ? journal::RunRecorder::ReadAhead : 0; }
    void Ahead(const std::vector<rtl::Path>& sources) override {
        if (Open()) Record([&] { recorder_->Ahead(sources); });
    }
    bool AheadWhileMoving() const override { return planned_; }
    void Completing() override {
        std::uint64_t lost = 0;
        if (recorder_) Record([&] { recorder_->Completing(lost); });
    }
    bool CompletionMayTrail() const override { return !planned_; }
    void Claimed(const rtl::Path& destination, std::uint64_t device, std::uint64_t inode) override {
        if (recorder_) Record([&] { recorder_->Claimed(destination, device, inode); });
    }
    bool RecordsCopies() const override { return recorder_.has_value(); }
    std::uint64_t RecordCopies(const std::vector<rtl::MadeCopy>& copies) override {
        std::uint64_t ticket = 0;
        if (recorder_) Record([&] { ticket = recorder_->RecordCopies(copies); });
        return ticket;
    }
    void AwaitCopies(std::uint64_t ticket) override {
        if (recorder_) Record([&] { recorder_->AwaitCopies(ticket); });
    }
    bool RecordingIdle() const override { return !recorder_ || recorder_->RecordingIdle(); }

private:
    // The journal, made at the first call: true while it is written.
    bool Open() {
        if (!planned_ || tried_) return recorder_.has_value();
        tried_ = true; // a run makes one journal or none
        if (rtl::MakePrivateDirectories(*journalDirectory_) != 0) return false;
        const journal::JournalHeader header{"zorvant " ZORVANT_VERSION,
                                            rtl::UtcTimeNow(),
                                            rtl::FileClockMoment(),
                                            source_,
                                            directory_,
                                            journal::ConflictPolicy::Stop,
                                            "_",
                                            rtl::TemporaryTag()};
        rtl::Path path;
        int error = 0;
        writer_ = journal::CreateRunJournal(*journalDirectory_, journal::RunJournalStem(), header, path, error);
        if (!writer_) return false;
        recorder_.emplace(*writer_, directory_);
        return true;
    }

    // Does what records the run: a journal that fails ends there, what it holds durably kept, and
    // the run goes on without it.
    template <typename Records>
    void Record(Records records) {
        try {
            records();
        } catch (const journal::JournalWriteError&) {
            recorder_.reset();
            writer_.reset();
        }
    }

    rtl::Path source_;
    rtl::Path directory_;
    std::optional<rtl::Path> journalDirectory_;
    bool planned_ = false; // a journal is to be kept
    bool tried_ = false;   // it was made, or failed to be
    std::unique_ptr<journal::JournalWriter> writer_;
    std::optional<journal::RunRecorder> recorder_; // while the journal is written (after writer_: it goes first)
};

} // namespace

void JournaledWalk(const rtl::Path& source, const walk::DestinationDirectory& destination,
                   const std::optional<rtl::Path>& journalDirectory) {
    JournaledStep step(source, destination.OpenedDirectory(), journalDirectory);
    walk::checkf(source, destination, nullptr, &step);
}

} // namespace app
