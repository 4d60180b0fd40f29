// Between the no-replace rename and the move to another filesystem on POSIX: the group's state that both sides share.
#pragma once

#include "rtl/FileServices.h"
#include "rtl/PosixCalls.h"
#include "rtl/Worker.h"

#include <cstdint>
#include <memory>
#include <sys/stat.h>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace rtl {

namespace across {

/// A source as the move names it: a name relative to an open directory (AT_FDCWD for a path of the
/// caller's own), and its full path for messages; the directory's device and inode where the caller
/// knows them (0 otherwise).
struct SourceAt {
    int directory;
    const Path& name;
    const Path& path;
    dev_t device = 0;
    ino_t inode = 0;
    /// True when its directory's listing called it a regular file: it may be opened before it is examined.
    bool listedRegular = false;
};

/// A source whose copy stands at its destination and that is removed once the copy is durable.
struct PendingSource {
    Path source;         ///< its full path, for messages
    int sourceDirectory; ///< the group's descriptor of its directory (AT_FDCWD: name is a path)
    Path sourceName;     ///< its name relative to sourceDirectory
    Path destination;
    std::size_t directory; ///< index of the destination's directory among the group's directories
    dev_t device;
    ino_t inode;
    off_t size;
    struct timespec modified;
    struct timespec changed;
    dev_t arrivedDevice; ///< the copy's identity at its destination, by which it is taken back
    ino_t arrivedInode;
};

/// An open destination directory of the group, synced before any source is removed.
struct PendingDirectory {
    Path path;
    FileDescriptor fd;
    dev_t device;
};

/// The group's own descriptor of a directory that holds sources of its moves, held until they are
/// removed: the walk's handle of that level may be closed by then.
struct SourceDirectory {
    FileDescriptor fd;
    dev_t device;
    ino_t inode;
    int keepsCause = 0;  ///< why this process may take no entry out of it (no right to write there); 0 if it may
    bool sticky = false; ///< only an entry's owner, or the directory's, may take it out
    uid_t owner = 0;
};

/// What moves learnt of one destination filesystem, so that each question is asked once per group.
struct TargetFacts {
    dev_t device = 0;
    int tmpfile = -1;          ///< unnamed files (O_TMPFILE): 1 offered, 0 refused, -1 not yet known
    int linkOrRename = -1;     ///< hard links or the no-replace rename: 1 one of them, 0 neither, -1 not yet known
    bool links = false;        ///< hard links, when linkOrRename is 1
    bool stickNames = false;   ///< a stick's rules for names apply (rtl::StickNameCause)
    bool fatSizeLimit = false; ///< FAT32's limit of 4 GiB - 1 per file applies
    bool syncEachFile = false; ///< no filesystem-wide sync reaches its storage: each copy is fsynced itself
    bool readsBack = false;    ///< it may take metadata and keep none of it: each copy's is read back
};

/// What became of the source of a durable copy.
struct RemovedSource {
    nlink_t links = 0; ///< the link count it had when it was removed; 0 when it was left in place
    Path keptAs;       ///< set when a newer file found at its name had to be left under this other name
    int cause = 0;     ///< when it was left because a call failed (not because it changed): that call's cause
};

/// What the copies of one group remember between files, so that a run of small files does not
/// ask the same again for each.
struct CopyMemo {
    /// The last pair of filesystems (source, destination) between which copy_file_range was refused.
    dev_t refusedFrom = 0;
    dev_t refusedTo = 0;
    bool rangeRefusedKnown = false;
    /// Numbers the group's temporaries.
    unsigned long temporaryCounter = 0;
    /// The destination filesystems met so far.
    std::vector<TargetFacts> targets;
};

/// What a copy of bytes tells whoever runs it, and asks of them, between its calls.
class CopyProgress {
public:
    virtual ~CopyProgress() = default;
    /// Counts bytes just copied; called after every copy call.
    virtual void Copied(std::uint64_t bytes) = 0;
    /// True when the copy is to stop before its next call.
    virtual bool StopRequested() = 0;
    /// What the copies remember between files.
    virtual CopyMemo& Memo() = 0;
};

class CopyAhead;
struct ReadyCopy;
struct AheadDirectory;
struct Trailing;

} // namespace across

struct MoveGroup::State final : across::CopyProgress {
    State();
    ~State() override;

    MoveControl* control = nullptr;
    std::vector<across::PendingSource> sources;
    std::vector<across::PendingDirectory> directories;
    std::vector<across::SourceDirectory> sourceDirectories;
    /// The destination directory of the last rename, held open so that each rename into it names
    /// the new entry alone, relative to it, as the walk names its source.
    Path renameDirectoryPath;
    FileDescriptor renameDirectory;
    /// The source filesystem and destination directory between which a rename last failed with
    /// EXDEV: later entries of that filesystem into that directory go straight to the copy.
    dev_t acrossFrom = 0;
    Path acrossTo;
    /// Bytes copied by the moves not yet completed; a sync covers at most about so many.
    std::uint64_t pendingBytes = 0;
    /// Bytes copied by every move of the group since it was made.
    std::uint64_t copied = 0;
    /// Set once the control asked to stop; the move under way then raises MoveStopped.
    bool stopped = false;
    across::CopyMemo memo;
    /// Threads that copy files ahead of their moves, once a move has shown that the copies
    /// of one source filesystem into one destination directory are unnamed files: entries the walk
    /// tells of ahead from that source filesystem into that directory are copied out of sight while
    /// earlier ones are moved, and named in the walk's order when their own move comes.
    unsigned aheadWorkers = 0;
    std::unique_ptr<across::CopyAhead> ahead;
    /// The source filesystem and the destination directory whose copies are made ahead.
    dev_t aheadFrom = 0;
    std::shared_ptr<const across::AheadDirectory> aheadInto;
    /// The source level the last entry told of ahead lies in, held for the copies made ahead.
    std::shared_ptr<const across::AheadDirectory> aheadLevel;
    /// The levels the walk holds open, as it last told; the process's other descriptors, counted once
    /// copies ahead begin; the most the process may hold. The copies made ahead hold what is left.
    std::size_t walkLevels = 0;
    std::size_t otherDescriptors = 0;
    std::size_t descriptorLimit = 0;
    /// Writes the group's copies back while its later moves go on, so that its sync finds less to
    /// wait for; joined before the sync, which alone stands for durability.
    Worker writeback;
    bool writebackStarted = false;
    /// How many files make the group full: fewer for the first groups completed behind.
    std::size_t fileLimit;
    /// Set once a group was completed behind: the next ones are written back once half as full as they may be.
    bool behind = false;
    /// Inodes with further names of which the run's completions have removed one (which moved their
    /// ctime): a later check of another of their names does not go by ctime.
    std::vector<std::pair<dev_t, ino_t>> removedLinked;
    /// The completion of the group before this one, under way on a thread of its own (CompleteBehind);
    /// declared after what it uses, so that it is waited for first.
    std::unique_ptr<across::Trailing> trailing;

    /// The group's open descriptor of a destination directory, held until the group is durable;
    /// -1 when it cannot be opened (errno set).
    int Directory(const Path& path);
    /// The device of a directory descriptor that Directory gave; 0 for any other.
    dev_t DeviceOfDirectory(int fd) const;
    /// The group's own descriptor of the source's directory, held until its sources are removed
    /// (AT_FDCWD stays AT_FDCWD); -1 when it cannot be had (errno set). Ask before copying.
    int SourceDirectory(const across::SourceAt& source);
    /// Why the held source directory (one SourceDirectory gave) will not let this process take out
    /// an entry of that owner: no right to write there, or the sticky bit and another's entry; 0 when
    /// it will, or when the source was named by a path of the caller's own.
    int KeepsEntry(int directory, uid_t entryOwner) const;
    /// Hands a finished copy to the group, whose source goes once the copy is durable; the source's
    /// directory is one that SourceDirectory gave, the destination's one that Directory gave. Once
    /// the group is half full, starts its writeback (JoinWriteback waits for it).
    void Queue(const across::SourceAt& source, const Path& destination, int directory, const struct stat& st,
               const struct stat& arrived);
    /// Waits for the writeback started ahead of the group's sync, if any.
    void JoinWriteback();
    /// Waits for the completion under way (wait), or looks whether it has ended: one that failed
    /// takes back the moves of this group and raises its failure.
    void AwaitTrailing(bool wait);
    /// Takes back the moves of the group: each copy removed while its name still leads to it, the
    /// copies made ahead dropped; tells the control how many.
    void TakeBack();
    /// Counts bytes just copied and tells the control; call after every copy call.
    void Copied(std::uint64_t bytes) override;
    /// True once the control has asked to stop; ask before every copy call and, when true, take
    /// the copy back and fail the move (RenameEntry then raises MoveStopped).
    bool StopRequested() override;
    across::CopyMemo& Memo() override { return memo; }
    /// Starts copying ahead (where workers were asked for) into the destination directory at path
    /// (open as directory), from the source filesystem device, after a move there made an unnamed copy.
    void CopyAheadInto(const Path& path, int directory, dev_t device, bool syncEachFile);
    /// The descriptors the walk and the group hold now (levels, directories, the copies' destination).
    std::size_t HeldDescriptors() const;
    /// How many copies may be made ahead with the descriptors left free: 0 where too few are.
    std::size_t AheadRoom() const;
    /// Sizes the copies made ahead to the room left, after the walk or the group took or let go of descriptors.
    void SizeAhead();
    /// Drops every copy made ahead when a move failed for what they may hold (room on the destination,
    /// descriptors: cause); true when any was dropped, so that the move is worth trying once more.
    bool DropAheadFor(int cause);
    /// Notes kinds of metadata that a copy dropped, since its target cannot hold them, and tells the control.
    void Dropped(unsigned kinds);
    /// Tells the control that a copy claimed its destination path as this file; raises what it raises.
    void Claimed(const Path& destination, const struct stat& st);
    /// True when the control records the copies made out of sight before they are named.
    bool RecordsCopies() const;
    /// Where the control records copies, returns once the copy open on fd, about to be named
    /// destination (name its last part), is durably recorded; raises what the control raises, or
    /// EFCreateError naming destination when the copy cannot be examined.
    void RecordBeforeNaming(int fd, const Path& destination, const Path& name);
    /// As RecordBeforeNaming for a copy made ahead, with the copies ready after it that are not yet
    /// recorded (recorded while it and the ones before them are named, where the control is idle).
    void RecordBeforeNaming(across::ReadyCopy& copy, const Path& destination, const Path& name);
};

namespace across {

/// Moves a regular file or a symbolic link to another filesystem, never replacing; true when the
/// copy stands at newPath and its source is queued in the group; false with errno set (nothing
/// changed) otherwise, or when the control asked to stop (the copy taken back). Raises EFCreateError,
/// EFOpenError or ESourceChanged when the copy fails once begun: the copy is taken back, the source stays;
/// and ESourceChanged with its cause, before any copy, for a source its directory will not let go.
bool MoveAcross(const SourceAt& source, const Path& newPath, MoveGroup::State& group);

/// Removes the source of a durable copy, only while it is the very entry that was copied.
/// ownUnlink: the group has removed another name of that inode (whose ctime that moved).
RemovedSource RemoveCopiedSource(const PendingSource& entry, bool ownUnlink);

} // namespace across

} // namespace rtl
