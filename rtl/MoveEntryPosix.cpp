// RenameEntry on POSIX: an atomic rename that never replaces, and the group that completes moves to another filesystem.
#include "rtl/Exception.h"
#include "rtl/FileServices.h"
#include "rtl/MoveAcrossPosix.h"
#include "rtl/PosixCalls.h"
#include "rtl/ResStrings.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rtl {

using across::PendingSource;

namespace {

// A source changed after its copy was taken cannot be moved; the text is the file module's own.
constexpr const char* SCantMove = "Cannot quentarix %s";

// A group of cross-filesystem moves is made durable together once it holds this many files or
// bytes (or at CompletePendingMoves): one filesystem sync per group in place of one per file.
constexpr std::size_t GroupFileLimit = 256;
constexpr std::uint64_t GroupByteLimit = 512ull << 20;
// Distinct destination directories held open by one group, each for its fsync.
constexpr std::size_t GroupDirectoryLimit = 64;

/// An open destination directory of the group, synced before any source is removed.
struct PendingDirectory {
    Path path;
    int fd;
    dev_t device;
};

struct PendingGroup {
    std::vector<PendingSource> sources;
    std::vector<PendingDirectory> directories;
    std::uint64_t bytes = 0;
};

// The engine runs on one thread (the window's, or the command line's): the group needs no lock.
PendingGroup pending;

void CloseDirectories(std::vector<PendingDirectory>& directories) {
    for (const PendingDirectory& directory : directories) close(directory.fd);
    directories.clear();
}

[[noreturn]] void RaiseNotDurable(const Path& destination) {
    throw EFCreateError(FormatPath(LoadStr(SFCreateError), destination));
}

// Makes every copy of the group durable, then removes the sources that are still as copied. On
// a failed sync no source is removed: a duplicate, never a loss.
void FlushGroup() {
    if (pending.sources.empty()) {
        // Directories opened for moves that then failed: nothing of ours waits to be made durable.
        CloseDirectories(pending.directories);
        return;
    }
    // Taken out first: whatever happens below, the group is never tried twice (a second sync
    // after a failed one may report success for data that was lost).
    PendingGroup group = std::move(pending);
    pending = PendingGroup{};

    const PendingDirectory* failed = nullptr;
    std::vector<dev_t> synced;
    for (const PendingDirectory& directory : group.directories) {
        bool done = false;
        for (dev_t device : synced) done = done || device == directory.device;
        if (done) continue;
        // One syncfs writes every file of the group on that filesystem and reports a writeback
        // error of any of them; fsync of the directories below then covers their new names.
        if (syncfs(directory.fd) != 0) {
            failed = &directory;
            break;
        }
        synced.push_back(directory.device);
    }
    if (failed == nullptr) {
        for (const PendingDirectory& directory : group.directories) {
            if (fsync(directory.fd) != 0 && errno != EINVAL) {
                failed = &directory;
                break;
            }
        }
    }
    if (failed != nullptr) {
        Path named = failed->path;
        for (const PendingSource& entry : group.sources) {
            if (entry.destination.compare(0, failed->path.size(), failed->path) == 0) {
                named = entry.destination;
                break;
            }
        }
        CloseDirectories(group.directories);
        RaiseNotDurable(named);
    }
    CloseDirectories(group.directories);

    const PendingSource* kept = nullptr;
    std::vector<std::pair<dev_t, ino_t>> unlinked;
    for (const PendingSource& entry : group.sources) {
        bool ownUnlink = false;
        for (const auto& [device, inode] : unlinked) ownUnlink = ownUnlink || (device == entry.device && inode == entry.inode);
        const nlink_t links = across::RemoveCopiedSource(entry, ownUnlink);
        if (links > 1) unlinked.emplace_back(entry.device, entry.inode);
        if (links == 0 && kept == nullptr) {
            // Left where it is: the copy stands too, so nothing is lost; the run reports it.
            kept = &entry;
        }
    }
    if (kept != nullptr) throw EStreamError(FormatPath(SCantMove, kept->source));
}

} // namespace

namespace across {

int GroupDirectory(const Path& path) {
    for (const PendingDirectory& directory : pending.directories) {
        if (directory.path == path) return directory.fd;
    }
    if (pending.directories.size() >= GroupDirectoryLimit) FlushGroup();
    FileDescriptor fd = Open(path.c_str(), O_RDONLY | O_DIRECTORY);
    struct stat st {};
    if (!fd || fstat(fd.Get(), &st) != 0) return -1;
    pending.directories.push_back({path, fd.Get(), st.st_dev});
    return fd.Release();
}

dev_t DeviceOfGroupDirectory(int fd) {
    for (const PendingDirectory& directory : pending.directories) {
        if (directory.fd == fd) return directory.device;
    }
    return 0;
}

void Queue(const Path& source, const Path& destination, const struct stat& st, std::uint64_t bytes) {
    pending.sources.push_back({source, destination, st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim});
    pending.bytes += bytes;
    if (pending.sources.size() >= GroupFileLimit || pending.bytes >= GroupByteLimit) FlushGroup();
}

} // namespace across

namespace {

// Where the filesystem refuses the no-replace flag: a hard link never replaces either, and the old
// name goes only once the new one stands. Directories cannot be linked and fail.
int LinkThenUnlink(const Path& oldPath, const Path& newPath) {
    struct stat st {};
    if (lstat(oldPath.c_str(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EINVAL;
    if (linkat(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), 0) != 0) return errno;
    if (unlink(oldPath.c_str()) != 0) {
        const int code = errno;
        unlink(newPath.c_str());
        return code;
    }
    return 0;
}

int RenameNoReplace(const Path& oldPath, const Path& newPath) {
    int result;
    do {
        result = renameat2(AT_FDCWD, oldPath.c_str(), AT_FDCWD, newPath.c_str(), RENAME_NOREPLACE);
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

} // namespace

bool RenameEntry(const Path& oldPath, const Path& newPath) {
    if (!IsCString(oldPath) || !IsCString(newPath) || oldPath.empty() || newPath.empty()) {
        SetLastFileError(EINVAL);
        return false;
    }
    // Never rename(2): it replaces an existing file or empty directory, and "succeeds" onto a hard
    // link of the same file while leaving both names.
    int code = RenameNoReplace(oldPath, newPath);
    if (code == EINVAL || code == ENOSYS) code = LinkThenUnlink(oldPath, newPath);
    if (code == 0) return true;
    if (code == EEXIST) {
        // The entry's own path: the move of an entry onto itself is done as it stands.
        const Path expanded = ExpandPath(oldPath);
        if (!expanded.empty() && expanded == ExpandPath(newPath)) return true;
    }
    SetLastFileError(code);
    if (code != EXDEV) return false;
    if (across::MoveAcross(oldPath, newPath)) return true;
    // The move across leaves errno at the cause of its own failing call.
    SetLastFileError(errno);
    return false;
}

void CompletePendingMoves() {
    FlushGroup();
}

std::uint64_t BytesCopiedAcrossFilesystems() {
    return across::BytesCopied();
}

} // namespace rtl
