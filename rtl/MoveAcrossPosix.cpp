// The move of a file or a link to another filesystem on POSIX: which way it goes, and the checks around its copy.
#include "rtl/MoveAcrossPosix.h"

#include "rtl/CopyAcrossPosix.h"
#include "rtl/CopyAheadPosix.h"
#include "rtl/Exception.h"
#include "rtl/PosixCalls.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rtl::across {

namespace {

// Up to this size a taken destination name is left to the call that names the copy: the copy costs
// less than a look-up for every file. A larger one is looked for first, so that no copy is wasted.
constexpr off_t LookFirstSize = 1 << 20;
// The largest file FAT32 holds.
constexpr std::uint64_t FatFileLimit = 0xFFFFFFFFull;

[[noreturn]] void RaiseCreate(const Path& destination, int code) {
    throw CreateError(destination, code);
}

[[noreturn]] void RaiseOpen(const Path& source, int code) {
    throw OpenError(source, code);
}

[[noreturn]] void RaiseChanged(const Path& source) {
    throw ESourceChanged(source);
}

// A source its directory will not let go stays, refused before a byte is copied: its copy would
// stand at the destination beside it, the file twice.
void RefuseKept(const SourceAt& source, const struct stat& st, const MoveGroup::State& group) {
    if (const int cause = group.KeepsEntry(source.directory, st.st_uid); cause != 0)
        throw ESourceChanged(source.path, cause);
}

// A regular file to another filesystem: copied beside its destination with its mode, owner, times
// and extended attributes (those the target can hold), checked to be the whole, unchanged source,
// put at the destination name without replacing, and queued so that its source is removed once
// the copy is durable. False, with nothing changed, when the move is not for this way (a taken
// name, a source that is not a regular file or cannot be opened); an error once the copy began.
bool MoveFileAcross(const SourceAt& source, const FileDescriptor& in, const struct stat& st, const Path& newPath,
                    int directory, const Path& name, MoveGroup::State& group) {
    RefuseKept(source, st, group);
    ReadLease lease(in.Get());
    // Held open for writing by another program: refused as for a source that cannot be opened.
    if (lease.Busy()) RaiseOpen(source.path, EBUSY);
    struct stat taken {};
    // A taken name is refused before a large copy begins; the publication below is the real guard.
    if (st.st_size > LookFirstSize && fstatat(directory, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }

    const dev_t to = group.DeviceOfDirectory(directory);
    TargetFacts& facts = FactsOf(group.memo, to, directory);
    // Over FAT32's limit: refused before a byte is written, with the cause the write would give.
    if (facts.fatSizeLimit && static_cast<std::uint64_t>(st.st_size) > FatFileLimit) RaiseCreate(newPath, EFBIG);
    CopyTarget out;
    if (!out.Create(directory, name, 0600, facts, group.memo)) {
        int code = errno;
        if (code == EEXIST) return false;
        // A name such a volume cannot store (exfat-fuse answers ENOENT for one): said as what it is.
        if (facts.stickNames && code == ENOENT) code = EINVAL;
        RaiseCreate(newPath, code);
    }
    if (out.ClaimedName()) {
        // Told before the first byte, so that whoever keeps a record of the run can tell this file,
        // partial after a crash, from one another program made at the name; a raise takes it back.
        struct stat claimed {};
        if (fstat(out.Get(), &claimed) != 0) RaiseCreate(newPath, errno);
        group.Claimed(newPath, claimed);
    }

    std::uint64_t copied = 0;
    switch (CopyBytes(in.Get(), out.Get(), st, to, lease, group, copied)) {
    case CopyEnd::Done: break;
    case CopyEnd::Failed: RaiseCreate(newPath, errno);
    case CopyEnd::LeaseBroken: RaiseOpen(source.path, EBUSY);
    case CopyEnd::Stopped:
        // Taken back on the way out; the group tells the caller that it stopped.
        errno = EINTR;
        return false;
    }
    // A writer that came during the last call: as one that came before it.
    if (!lease.Intact()) RaiseOpen(source.path, EBUSY);
    // The whole source as it was opened: no byte more or less, and no write or truncation since
    // (size, mtime and ctime of the open descriptor, so a rename over its name changes nothing here).
    struct stat after {};
    struct stat made {};
    if (fstat(in.Get(), &after) != 0 || !Unaltered(after, st) || copied != static_cast<std::uint64_t>(st.st_size) ||
        fstat(out.Get(), &made) != 0 || made.st_size != st.st_size) {
        RaiseChanged(source.path);
    }
    unsigned dropped = 0;
    if (!CopyMetadata(in.Get(), out.Get(), st, made, dropped, facts.readsBack)) RaiseCreate(newPath, errno);
    // Durable before it has its name, where the group's one sync would not reach it.
    if (facts.syncEachFile && fsync(out.Get()) != 0) RaiseCreate(newPath, errno);
    // Recorded by whoever keeps a record of the run before it has a name, so that a file found
    // there after a crash is known for this copy by a record, never by its bytes or its times.
    if (!out.ClaimedName()) group.RecordBeforeNaming(out.Get(), newPath, name);
    if (!out.Publish()) {
        const int code = errno;
        if (code == EEXIST) return false;
        RaiseCreate(newPath, code);
    }
    // Said of a file that arrived: a copy that failed after its metadata was set went nowhere.
    if (dropped != 0) group.Dropped(dropped);
    group.Queue(source, newPath, directory, st, made);
    // The copies of this source filesystem into this directory are unnamed files: the next ones
    // can be made ahead, out of sight, while earlier ones are moved.
    if (out.Unnamed() && source.device != 0) {
        Path directoryPath;
        Path unused;
        SplitDestination(newPath, directoryPath, unused);
        group.CopyAheadInto(directoryPath, directory, source.device, facts.syncEachFile);
    }
    return true;
}

// How the move of a file copied ahead went.
enum class AheadEnd { Moved, NameTaken, NotReady };

// A regular file copied ahead: named now, in the walk's order, if its source is still the file
// that was copied, and queued as a copy made now would be. NotReady when there is no such copy or
// it cannot be used: the move then copies the file itself, as if none had been made ahead.
AheadEnd MoveCopiedAhead(const SourceAt& source, const Path& newPath, MoveGroup::State& group) {
    Path directoryPath;
    Path name;
    SplitDestination(newPath, directoryPath, name);
    CopyAhead& ahead = *group.ahead;
    ReadyCopy* ready = ahead.Take(source.device, source.inode, source.name, directoryPath);
    if (ready == nullptr) return AheadEnd::NotReady;
    const struct stat& st = ready->source;
    // Another name of it may be removed by the completion under way, which moves its ctime.
    if (st.st_nlink > 1) group.AwaitTrailing(true);
    // Another file at the source's name since it was copied, or this one changed: copied anew.
    struct stat now {};
    // One its directory will not let go is refused by the move that copies: as if none were made ahead.
    if (fstatat(source.directory, source.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !Unaltered(now, st) ||
        group.KeepsEntry(source.directory, now.st_uid) != 0) {
        ahead.LetGo();
        return AheadEnd::NotReady;
    }
    const int directory = name.empty() ? -1 : group.Directory(directoryPath);
    if (directory < 0) {
        ahead.LetGo();
        return AheadEnd::NotReady;
    }
    ready->file.Retarget(directory, name);
    // Recorded before it has a name, with the copies ready after it: one sync for many.
    group.RecordBeforeNaming(*ready, newPath, name);
    if (!ready->file.Publish()) {
        // A name taken keeps the copy for the same file's move under its next name.
        if (errno == EEXIST) return AheadEnd::NameTaken;
        ahead.LetGo();
        return AheadEnd::NotReady;
    }
    group.Copied(ready->copied);
    if (ready->dropped != 0) group.Dropped(ready->dropped);
    group.Queue(source, newPath, directory, st, ready->arrived);
    ahead.LetGo();
    return AheadEnd::Moved;
}

// A directory or a special file, which is not moved to another filesystem: false with its cause.
bool NotMoved(const struct stat& st) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
}

// A symbolic link to another filesystem: made anew there with the same target, never replacing.
bool MoveLinkAcross(const SourceAt& source, const Path& newPath, const struct stat& st, MoveGroup::State& group) {
    RefuseKept(source, st, group);
    Path directoryPath;
    Path name;
    SplitDestination(newPath, directoryPath, name);
    const int directory = name.empty() ? -1 : group.Directory(directoryPath);
    if (directory < 0) return false;
    std::vector<char> target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t length = readlinkat(source.directory, source.name.c_str(), target.data(), target.size());
    if (length < 0 || static_cast<std::size_t>(length) >= target.size()) return false;
    target[static_cast<std::size_t>(length)] = '\0';
    if (symlinkat(target.data(), directory, name.c_str()) != 0) return false;
    struct stat made {};
    unsigned dropped = 0;
    if (fstatat(directory, name.c_str(), &made, AT_SYMLINK_NOFOLLOW) != 0 ||
        !CopyLinkMetadata(directory, name, st, dropped)) {
        const int code = errno;
        // Taken back while its name still leads to the link just made.
        struct stat now {};
        if (made.st_ino != 0 && fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            now.st_dev == made.st_dev && now.st_ino == made.st_ino) {
            unlinkat(directory, name.c_str(), 0);
        }
        RaiseCreate(newPath, code);
    }
    if (dropped != 0) group.Dropped(dropped);
    group.Queue(source, newPath, directory, st, made);
    return true;
}

bool MoveOnce(const SourceAt& at, const Path& newPath, MoveGroup::State& group) {
    // The group's own handle of the source's directory, for the removal after the walk has left it.
    const int held = group.SourceDirectory(at);
    if (held == -1) return false;
    const SourceAt source{held, at.name, at.path, at.device, at.inode, at.listedRegular};
    if (source.listedRegular && group.ahead) {
        switch (MoveCopiedAhead(source, newPath, group)) {
        case AheadEnd::Moved: return true;
        case AheadEnd::NameTaken: errno = EEXIST; return false;
        case AheadEnd::NotReady: break;
        }
    }
    struct stat st {};
    // Listed as a regular file: opened first and examined through its descriptor, so that it costs
    // no look-up of its name beyond the open. Anything else is examined before it is opened: a
    // special file is never opened, and a directory or a special file is not moved.
    if (!source.listedRegular) {
        if (fstatat(source.directory, source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISLNK(st.st_mode)) return MoveLinkAcross(source, newPath, st, group);
        if (!S_ISREG(st.st_mode)) return NotMoved(st);
    }
    Path directoryPath;
    Path name;
    SplitDestination(newPath, directoryPath, name);
    // Opened once for the group, which holds it open until its copies are durable.
    const int directory = name.empty() ? -1 : group.Directory(directoryPath);
    if (directory < 0) return false;
    // O_NONBLOCK so that an entry since replaced by a FIFO cannot wait for a writer; no link followed.
    const FileDescriptor in = OpenAt(source.directory, source.name.c_str(),
                                     O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!in) {
        if (!source.listedRegular) return false;
        // Not what its listing said (a link since, or a socket), or unreadable: what it is now decides.
        const int code = errno;
        if (fstatat(source.directory, source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISLNK(st.st_mode)) return MoveLinkAcross(source, newPath, st, group);
        if (!S_ISREG(st.st_mode)) return NotMoved(st);
        errno = code;
        return false;
    }
    if (fstat(in.Get(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return NotMoved(st);
    // Another name of it may be removed by the completion under way, which would move its ctime
    // while it is copied.
    if (st.st_nlink > 1) group.AwaitTrailing(true);
    return MoveFileAcross(source, in, st, newPath, directory, name, group);
}

} // namespace

bool MoveAcross(const SourceAt& at, const Path& newPath, MoveGroup::State& group) {
    const std::uint64_t copied = group.copied;
    const std::uint64_t pending = group.pendingBytes;
    // A move that went nowhere (a name taken, a failure, a changed source, a stop) takes its copy back,
    // and its bytes count no more: the progress is told the bytes of the files that arrived.
    const auto forget = [&] {
        if (group.copied == copied) return;
        const int code = errno;
        group.copied = copied;
        group.pendingBytes = pending;
        if (group.control != nullptr) group.control->Progress(copied);
        errno = code;
    };
    try {
        if (MoveOnce(at, newPath, group)) return true;
        forget();
        if (!group.DropAheadFor(errno)) return false;
    } catch (const Exception& error) {
        forget();
        if (!group.DropAheadFor(error.SystemError())) throw;
    } catch (...) {
        forget();
        throw;
    }
    // Out of room or of descriptors while copies made ahead held some: without them, the move is
    // tried once more, and meets the destination as a run without copies ahead would.
    try {
        if (MoveOnce(at, newPath, group)) return true;
    } catch (...) {
        forget();
        throw;
    }
    forget();
    return false;
}

} // namespace rtl::across

namespace rtl {

struct NewFileForWrite::State {
    int cause = 0; // why it could not be created
    FileDescriptor directory;
    across::CopyMemo memo;
    across::TargetFacts facts;
    across::CopyTarget file;
    bool created = false;
};

NewFileForWrite::NewFileForWrite(const Path& path) : state_(std::make_unique<State>()) {
    Path directoryPath;
    Path name;
    across::SplitDestination(path, directoryPath, name);
    if (!IsCString(path) || name.empty()) {
        state_->cause = EINVAL;
        return;
    }
    state_->directory = Open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY);
    struct stat taken {};
    if (state_->directory) state_->facts.stickNames = HoldsStickNames(state_->directory.Get());
    if (!state_->directory) {
        state_->cause = errno;
    } else if (fstatat(state_->directory.Get(), name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) {
        // Refused before anything is made: the path is taken.
        state_->cause = EEXIST;
    } else if (!state_->file.Create(state_->directory.Get(), name, 0666, state_->facts, state_->memo)) {
        state_->cause = errno;
    } else {
        state_->created = true;
    }
}

NewFileForWrite::~NewFileForWrite() = default;

FileHandle NewFileForWrite::Handle() const {
    return state_->created ? state_->file.Get() : FailedWith(state_->cause);
}

FileResult NewFileForWrite::Place() {
    if (!state_->created) return FileResult::Failure(state_->cause);
    state_->created = false;
    // Durable before it has its name, and its name durable before the caller goes on.
    if (fsync(state_->file.Get()) != 0 || !state_->file.Publish()) {
        const int cause = errno;
        state_->file.Close();
        return FileResult::Failure(cause);
    }
    if (fsync(state_->directory.Get()) != 0 && errno != EINVAL) {
        const int cause = errno;
        state_->file.Unpublish();
        return FileResult::Failure(cause);
    }
    state_->file.Close();
    return {};
}

} // namespace rtl
