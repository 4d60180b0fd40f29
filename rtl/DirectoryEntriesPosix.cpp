// Single changes to directory entries on POSIX, and what a directory lets this process do: its rights,
// its free room, its sticky bit.
#include "rtl/DirectoryEntries.h"

#include "rtl/PosixCalls.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace rtl {

int MakeDirectory(const Path& path) {
    if (!IsCString(path)) return EINVAL;
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

std::optional<std::uint64_t> FreeBytes(const Path& directory) {
    struct statvfs fs {};
    if (::statvfs(directory.c_str(), &fs) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

bool DirectoryWritable(const Path& directory) {
    // The effective user's rights, and a read-only mount, which a mode alone does not show.
    return ::faccessat(AT_FDCWD, directory.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool OwnersOnlyTakeOut(const Path& directory) {
    // Root's right to take out anyone's entry is assumed, as the engine's move assumes it.
    struct stat st {};
    const uid_t self = ::geteuid();
    return ::stat(directory.c_str(), &st) == 0 && (st.st_mode & S_ISVTX) != 0 && self != 0 && st.st_uid != self;
}

bool MayGiveAnyOwner() {
    return ::geteuid() == 0;
}

int RestoreModeAndTime(const Path& path, std::optional<std::uint32_t> mode, std::optional<FileTime> mtime) {
    if (!IsCString(path)) return EINVAL;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno;
    // A link's own mode means nothing here, and cannot be set.
    if (mode && !S_ISLNK(st.st_mode) && (st.st_mode & 07777) != *mode && ::chmod(path.c_str(), *mode) != 0)
        return errno;
    if (!mtime) return 0;
    // A time_t of fewer bits than the journal's seconds cannot say this time.
    const time_t seconds = static_cast<time_t>(mtime->seconds);
    if (static_cast<std::int64_t>(seconds) != mtime->seconds) return EOVERFLOW;
    const timespec times[2] = {{0, UTIME_OMIT}, {seconds, static_cast<long>(mtime->nanoseconds)}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    return 0;
}

int MakePrivateDirectories(const Path& directory) {
    if (!IsCString(directory) || directory.empty() || directory[0] != '/') return EINVAL;
    // Each missing directory from the top down; one that stands, or that another process makes
    // meanwhile, is taken as it is.
    for (std::size_t slash = directory.find('/', 1);; slash = directory.find('/', slash + 1)) {
        const Path part = directory.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (slash == Path::npos) break;
    }
    struct stat st {};
    if (::stat(directory.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int RenameWithoutReplacing(const Path& from, const Path& to) {
    if (!IsCString(from) || !IsCString(to)) return EINVAL;
    return RenameWithoutReplacingAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

} // namespace rtl
