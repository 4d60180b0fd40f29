// The tree walk: empties a directory tree into one directory, flattening it.
#pragma once

#include "rtl/FileServices.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace walk {

/// Supplies the destination directory text in directory-text form (absolute; a root keeps its
/// separator, any other directory has none). The walk reads it anew for every entry.
class DestinationDirectory {
public:
    virtual ~DestinationDirectory() = default;
    /// The directory that files are moved into, as it stands now.
    virtual rtl::Path OpenedDirectory() const = 0;
};

/// A destination that never changes, for callers without a window.
class FixedDestination final : public DestinationDirectory {
public:
    explicit FixedDestination(rtl::Path directory) : directory_(std::move(directory)) {}
    rtl::Path OpenedDirectory() const override { return directory_; }

private:
    rtl::Path directory_;
};

/// Told of the walk's progress, and asked whether to stop. Every call comes in the middle of a run:
/// none may process window events (the run is one uninterrupted call on the window's thread) or
/// touch the file system, and none may raise.
class WalkObserver {
public:
    virtual ~WalkObserver() = default;
    /// The entry at source is about to be relocated.
    virtual void Relocating(const rtl::Path& source) { static_cast<void>(source); }
    /// The bytes copied so far to move files to another filesystem, told between copy calls, and
    /// once more without a file's bytes when its move went nowhere.
    virtual void Progress(std::uint64_t bytesCopied) { static_cast<void>(bytesCopied); }
    /// Asked between entries and between a copy's calls: true ends the walk cleanly at that point
    /// (a file being copied stays at its source).
    virtual bool StopRequested() { return false; }
    /// The directory cannot be searched, for the system's reason (its error number), and is passed
    /// over as empty: what it holds stays where it is.
    virtual void PassedOver(const rtl::Path& directory, int systemError) {
        static_cast<void>(directory);
        static_cast<void>(systemError);
    }
    /// How many entries the walk has listed so far, those handed on included: more than handed on
    /// where it lists ahead of its moves; told after each listing.
    virtual void Listed(std::uint64_t entries) { static_cast<void>(entries); }
    /// A file was moved to a filesystem that cannot hold these kinds of its metadata
    /// (rtl::MetadataKind bits), which were dropped; told for every such file.
    virtual void MetadataDropped(unsigned kinds) { static_cast<void>(kinds); }
};

/// What the walk does with each entry it does not descend into.
class EntryStep {
public:
    virtual ~EntryStep() = default;
    /// False for a step that only looks (a dry run): the walk then holds no lock on its directories.
    virtual bool Moves() const { return true; }
    /// Deals with the entry, which stands relative to its level's open directory, for the
    /// destination path the walk built; group is the walk's group of moves. An error it raises
    /// ends the walk as one of FmxUtils::RelocateFile does.
    virtual void Step(const rtl::EntryAt& entry, const rtl::Path& destination, rtl::MoveGroup& group) = 0;
    /// How many entries the walk lists ahead, in its own order and across levels, before it hands the
    /// first of them on; 0 (the walk's own way) hands each entry on as the search returns it.
    virtual std::size_t ReadAhead() const { return 0; }
    /// Told, with a read-ahead, of the source paths of the entries just listed, of whichever levels,
    /// that the walk will hand to Step in this order unless a stop or an error comes first; the next
    /// call comes once the last of them was handed on (with AheadWhileMoving, before the first of
    /// them is handed on).
    virtual void Ahead(const std::vector<rtl::Path>& sources) { static_cast<void>(sources); }
    /// True when the step makes use of the time the moves of a batch take to ready the next one: the
    /// walk then lists up to two batches ahead, and tells the step of the next batch before it hands
    /// on the first entry of the batch before it.
    virtual bool AheadWhileMoving() const { return false; }
    /// Told before the walk completes its group of moves (once it is full, at the end, and after an
    /// error): what must be durable before any source of the group is removed is made so here. An
    /// error it raises leaves every source of the group where it is.
    virtual void Completing() {}
    /// True when the walk may complete a full group on a thread of its own while it moves the next
    /// one (rtl::MoveGroup::CompleteBehind): nothing the step keeps of a move made then would stay
    /// wrong should that move be taken back (TakenBack tells how many were).
    virtual bool CompletionMayTrail() const { return true; }
    /// The last so many moves the step was told of were taken back, their sources left, because the
    /// completion before them failed; its failure ends the walk next.
    virtual void TakenBack(std::uint64_t moves) { static_cast<void>(moves); }
    /// Told when a copy claims its destination path itself as the file of this device and inode,
    /// before its first byte is written. An error it raises ends the walk as one of Step does, with
    /// the claim taken back.
    virtual void Claimed(const rtl::Path& destination, std::uint64_t device, std::uint64_t inode) {
        static_cast<void>(destination);
        static_cast<void>(device);
        static_cast<void>(inode);
    }
    /// True when the copies made out of sight are to be recorded before they are named.
    virtual bool RecordsCopies() const { return false; }
    /// Records these copies, whole and out of sight, each durable before it is named (AwaitCopies
    /// with the ticket returned waits for that). An error it raises ends the walk as one of Step
    /// does, the copy taken back.
    virtual std::uint64_t RecordCopies(const std::vector<rtl::MadeCopy>& copies) {
        static_cast<void>(copies);
        return 0;
    }
    /// Returns once the copies recorded with the ticket are durable; raises as RecordCopies does.
    virtual void AwaitCopies(std::uint64_t ticket) { static_cast<void>(ticket); }
    /// True when a recording begun now would not wait for one still under way.
    virtual bool RecordingIdle() const { return true; }
};

/// The walk's own step: FmxUtils::RelocateFile.
class RelocateStep final : public EntryStep {
public:
    void Step(const rtl::EntryAt& entry, const rtl::Path& destination, rtl::MoveGroup& group) override;
};

/// The threads that copy files to another filesystem ahead of their moves, unless a caller says otherwise.
inline constexpr unsigned DefaultCopyWorkers = 2;

/// How a walk ended when no error ended it.
enum class WalkEnd {
    Completed, ///< every entry was dealt with (or passed over, as its observer was told)
    Stopped,   ///< the observer asked to stop; entries not yet reached stay where they are
};

/// Walks the tree below the source directory text, descending into entries whose attribute word is
/// exactly faDirectory and handing every other entry to the step (RelocateStep when none is given).
/// Each level is opened relative to its parent's open directory, and each entry is examined and
/// handed on relative to its level's, never by its full path. The walk owns the group of its moves
/// to another filesystem and completes it before it returns, and before an error leaves it: the
/// first error passes out unchanged, after every move reported done is complete.
/// Files to another filesystem are copied ahead of their moves on copyWorkers threads (0: each as it
/// is moved), and named in the walk's order. A walk that moves holds the run lock (rtl::RunLock) of
/// its destination and its source for its whole length, and raises EFCreateError naming the
/// destination, or EFOpenError naming the source, before it touches anything when another run holds
/// one (the cause rtl::RunLock::InUseCause).
WalkEnd checkf(const rtl::Path& source, const DestinationDirectory& destination, WalkObserver* observer = nullptr,
               EntryStep* step = nullptr, unsigned copyWorkers = DefaultCopyWorkers);

} // namespace walk
