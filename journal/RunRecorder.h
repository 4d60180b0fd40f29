// The journal of a run's moves, kept by any front end's walk step: intents ahead, copies before they are named, done records before sources go.
#pragma once

#include "journal/Journal.h"
#include "journal/JournalWriter.h"
#include "rtl/FileIdentity.h"
#include "rtl/FileServices.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace journal {

/// True when the source, of this name, lies in the directory itself: an entry already where it goes.
bool LiesIn(const rtl::Path& directory, const rtl::Path& source, const rtl::Path& name);

/// Records a run's moves into the destination directory in its journal, as a walk step makes them:
/// each entry's intent is durable before it moves (those the walk lists ahead, in batches of one
/// sync each, made on the journal's thread while the entries before move), each copy made out of
/// sight is recorded before it is named, and each done record is durable before the group that holds
/// its move removes any source. Its entries are numbered on from entriesBefore (those of the
/// journal's earlier runs). Every call that writes raises JournalWriteError when the journal fails.
class RunRecorder {
public:
    /// The entries whose intents one sync makes durable: the walk's read-ahead for a recorded run.
    static constexpr std::size_t ReadAhead = 2048;

    RunRecorder(JournalWriter& journal, const rtl::Path& destinationDirectory, std::uint64_t entriesBefore = 0);
    /// Waits for the journal's thread, which works on the announced entries.
    ~RunRecorder();
    RunRecorder(const RunRecorder&) = delete;
    RunRecorder& operator=(const RunRecorder&) = delete;

    /// The walk's entries listed ahead (EntryStep::Ahead): their intents, and the done records of the
    /// moves since the last records, made durable on the journal's thread.
    void Ahead(const std::vector<rtl::Path>& sources);
    /// The intent of the entry at source to take the name, durable: the one announced ahead, or one
    /// recorded now under the next number. Raises JournalWriteError (LineTooLong, naming the source)
    /// for an entry whose record would not fit a journal's line, before it moves.
    void Intend(const rtl::Path& source, const rtl::Path& name);
    /// The entry last intended moved to the name; its done record is made with the next records.
    void Moved(const rtl::Path& name);
    /// Before the walk completes its group (EntryStep::Completing): the done records of its moves
    /// made durable. On failure lost is the number of copies among them whose records were not made
    /// (their sources stay: they did not move), and the failure is raised.
    void Completing(std::uint64_t& lost);
    /// The moves since the group last completed were taken back (EntryStep::TakenBack): the copies
    /// removed, their sources left, because the completion of the group before failed; or, where no
    /// move came since, those of the group Completing made ready. Their done records not yet made
    /// never will be, and those made are followed by an undone record each, so that a resume and an
    /// undo see them as not done. A journal that fails here raises with the next call.
    void TakenBack() noexcept;
    /// The claim of the entry's final name by its copy, durable before the copy begins.
    void Claimed(const rtl::Path& destination, std::uint64_t device, std::uint64_t inode);
    /// The copies made out of sight, recorded before they are named (EntryStep::RecordCopies): written
    /// at once and made durable on the journal's thread; the ticket to give AwaitCopies.
    std::uint64_t RecordCopies(const std::vector<rtl::MadeCopy>& copies);
    /// Returns once the copies recorded with the ticket are durable.
    void AwaitCopies(std::uint64_t ticket);
    /// True when no sync of the journal is under way: copies recorded now are made durable at once.
    bool RecordingIdle() const;

private:
    // The intent of the announced entry, if the batches ahead hold it (those before it in them were
    // never handed on); false when none does.
    bool TakeAnnounced(const rtl::Path& source);

    // The entries moved whose done records are still to be made: each file is looked at where it
    // arrived when its record is made, on the journal's thread with the next batch's intents, or
    // here before any other record (so that the records keep the order of the moves).
    struct Arrivals {
        struct Arrival {
            std::uint64_t number;
            std::size_t nameLength; // of its name in names
            FileIdentity identity;  // of its source, as its intent gave it
        };
        std::vector<Arrival> moved;
        std::string names;
    };
    // Appends the done records of the arrivals to records, looking at each file with reader (path a
    // buffer for its destination path), and counts the copies among them.
    void AppendArrivals(const Arrivals& arrivals, rtl::IdentityReader& reader, rtl::Path& path, std::string& records);
    // Appends the done records of the entries moved so far to the journal.
    void RecordArrivals();

    JournalWriter& journal_;
    rtl::Path directory_;
    // The entry last intended: its number and its identity (and its claim), for the records after the intent.
    JournalEntry current_;
    std::uint64_t lastNumber_ = 0; // the number of the last intent recorded
    // The intents of one batch, announced in the order the walk hands them on: each source's
    // identity is taken and its intent written and made durable on the journal's thread, read here
    // only once the batch's ticket is durable. A batch's buffers are kept for a later batch.
    struct Announced {
        std::size_t nameLength; // of the name that ends its source
        std::uint64_t number;
        FileIdentity identity;
    };
    struct AnnouncedBatch {
        std::vector<rtl::Path> sources; // the first entries.size() are the batch's, in its order
        std::vector<Announced> entries;
        std::size_t next = 0; // the first entry not yet handed on
        std::uint64_t ticket = 0;
    };
    std::deque<AnnouncedBatch> announced_;
    std::vector<AnnouncedBatch> spare_; // emptied batches, their buffers kept
    std::string records_;               // the records being formatted, kept between uses
    rtl::IdentityReader identities_;    // the announced sources' identities, on the journal's thread
    Arrivals arrivals_;                 // moved, their done records not yet made
    rtl::IdentityReader arrived_;       // the destination's files as they arrived, for RecordArrivals
    rtl::Path arrivedPath_;             // its destination path buffer
    Arrivals arrivalsAhead_;            // those whose done records the journal's thread makes
    rtl::IdentityReader arrivedAhead_;  // the destination's files as they arrived, there
    rtl::Path arrivedPathAhead_;        // its destination path buffer there
    // The numbers of the entries moved since the last Completing, and of those it made ready: the
    // moves a failed completion before them takes back.
    std::vector<std::uint64_t> sinceCompleting_;
    std::vector<std::uint64_t> completing_;
    // Copies moved whose done records wait for Completing (counted on either thread).
    std::atomic<std::uint64_t> copiesAwaiting_ = 0;
};

} // namespace journal
