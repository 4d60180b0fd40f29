// What stands at a path on Linux: stat and realpath, statx for a path alone, fstatat beneath a directory held open, statfs's type.
#include "rtl/FileIdentity.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace rtl {

// Answers what stands at a path by asking the kernel afresh, mostly with one call per question,
// and turns its status records into FileIdentity values. IdentityOf uses statx, the one source
// here of a birth time. IdentityReader keeps a directory descriptor between calls and uses fstatat
// beneath it, falling back to IdentityOf when no directory can be split off or opened.
// RemoveFileIfStill compares such an identity before it unlinks, and MountSession tells how long
// inode numbers stay meaningful where NumbersFilesAfresh is true.
PathKind InspectPath(const Path& path, int& cause) {
    struct stat st {};
    if (!IsCString(path)) {
        cause = EINVAL;
        return PathKind::Unreadable;
    }
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a component before the last is no directory, so nothing can stand at
        // the path; cause is left untouched.
        if (errno == ENOENT || errno == ENOTDIR) return PathKind::Missing;
        cause = errno;
        return PathKind::Unreadable;
    }
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::NotDirectory;
}

Path ResolveLinks(const Path& path) {
    // Given a null buffer, realpath allocates the result with malloc, so it must go back through
    // free, not delete.
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? Path(real.get()) : Path();
}

namespace {

// What a journal keeps of an examined entry.
FileIdentity IdentityFrom(const struct stat& st) {
    // The birth time stays zero, as struct stat has none; equality ignores it, so this result
    // still compares equal to one from IdentityOf.
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_size),
                        FileTime{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)},
                        static_cast<std::uint32_t>(st.st_mode & 07777)};
}

} // namespace

std::optional<FileIdentity> IdentityOf(const Path& path) {
    struct statx st {};
    if (!IsCString(path) ||
        ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::nullopt;
    // makedev packs the two halves statx reports into the form of st_dev, so both ways of asking
    // give the same device number.
    FileIdentity identity{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino,
                          static_cast<std::int64_t>(st.stx_size), FileTime{st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec},
                          static_cast<std::uint32_t>(st.stx_mode & 07777)};
    // A filesystem without birth times leaves this bit out of the mask, and the field then holds
    // nothing to use.
    if ((st.stx_mask & STATX_BTIME) != 0) identity.birth = FileTime{st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
    return identity;
}

struct IdentityReader::State {
    Path directory; // the directory of the last path, open on fd
    int fd = -1;
};

IdentityReader::IdentityReader() : state_(std::make_unique<State>()) {}

IdentityReader::~IdentityReader() {
    if (state_->fd >= 0) ::close(state_->fd);
}

std::optional<FileIdentity> IdentityReader::Of(const Path& path) {
    const std::size_t slash = path.rfind('/');
    // A bare name or a path ending in a slash has no directory and name to split.
    if (!IsCString(path) || slash == Path::npos || slash + 1 == path.size()) return IdentityOf(path);
    // For "/a" the directory is "/" (length 1); for "/d/a" it is "/d" (length 2), without its
    // slash.
    const std::size_t length = slash == 0 ? 1 : slash;
    // The whole stored text is compared with the path's first length bytes, so "/d" does not pass
    // for "/dd/a".
    if (state_->fd < 0 || state_->directory.compare(0, Path::npos, path, 0, length) != 0) {
        if (state_->fd >= 0) ::close(state_->fd);
        state_->directory.assign(path, 0, length);
        // O_PATH needs no read permission on the directory, just as a lookup by full path would
        // not.
        state_->fd = ::open(state_->directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        // fd stays negative, so the next call tries to open its directory again.
        if (state_->fd < 0) return IdentityOf(path);
    }
    struct stat st {};
    if (::fstatat(state_->fd, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return IdentityFrom(st);
}

bool ReadLinkTarget(const Path& path, Path& target) {
    std::vector<char> buffer(PATH_MAX);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return false;
    // readlink writes no terminating NUL; the count alone gives the length.
    target.assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

bool Resolves(const Path& path) {
    struct stat st {};
    // A dangling link gives false, since stat fails on its missing target.
    return IsCString(path) && ::stat(path.c_str(), &st) == 0;
}

bool OwnedBySelf(const Path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

bool NumbersFilesAfresh(const Path& path) {
    struct statfs fs {};
    if (!IsCString(path) || ::statfs(path.c_str(), &fs) != 0) return false;
    // FUSE (exfat-fuse, ntfs-3g, sshfs), NFS, SMB (three magics), 9p, Ceph, AFS, Coda, and the
    // kernel's FAT and exFAT, whose inode numbers are made up as files are met.
    static constexpr unsigned long Afresh[] = {0x65735546, 0x6969,     0x517B,     0xFF534D42, 0xFE534D42, 0x01021997,
                                               0x00C36400, 0x5346414F, 0x73757245, 0x4D44,     0x2011BAB0};
    // Both sides are compared as unsigned long because f_type may be signed, and a magic with its
    // top bit set would then be negative.
    for (const unsigned long type : Afresh)
        if (static_cast<unsigned long>(fs.f_type) == type) return true;
    return false;
}

bool RemoveFileIfStill(const Path& path, const FileIdentity& identity, int& error) {
    error = 0;
    if (!IsCString(path)) {
        error = EINVAL;
        return false;
    }
    const std::size_t slash = path.rfind('/');
    // "a" gives ".", "/a" gives "/", and "/d/a" gives "/d".
    const Path directory = slash == Path::npos ? Path(".") : slash == 0 ? Path("/") : path.substr(0, slash);
    const Path name = slash == Path::npos ? path : path.substr(slash + 1);
    const int held = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) {
        // Without its directory the file is gone too, which counts as no error.
        error = errno == ENOENT ? 0 : errno;
        return false;
    }
    struct statx st {};
    bool removed = false;
    if (::statx(held, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) != 0) {
        error = errno == ENOENT ? 0 : errno;
    } else if (makedev(st.stx_dev_major, st.stx_dev_minor) == identity.device && st.stx_ino == identity.inode &&
               static_cast<std::int64_t>(st.stx_size) == identity.size &&
               FileTime{st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec} == identity.mtime) {
        // With flags 0 unlinkat refuses a directory, so an identity that matches one ends in an
        // error.
        if (::unlinkat(held, name.c_str(), 0) == 0) removed = true;
        else error = errno;
    }
    ::close(held);
    return removed;
}

std::string MountSession(const Path& path) {
    // The mount's own number of this boot, which the kernel never gives twice (from Linux 6.8; the
    // older number is given again once its mount is gone, and so tells nothing), with the boot's id.
    constexpr unsigned MountIdUnique = 0x4000;
    struct statx st {};
    // A kernel that does not know the requested bit leaves it out of stx_mask, and the number is
    // then not used.
    if (!IsCString(path) || ::statx(AT_FDCWD, path.c_str(), 0, MountIdUnique, &st) != 0 ||
        (st.stx_mask & MountIdUnique) == 0)
        return {};
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char boot[64];
    const ssize_t n = ::read(fd, boot, sizeof boot);
    ::close(fd);
    std::string session;
    // A failed read gives n = -1, so the loop does not run and the session stays empty; the filter
    // also drops the newline after the id.
    for (ssize_t i = 0; i < n; ++i)
        if ((boot[i] >= '0' && boot[i] <= '9') || (boot[i] >= 'a' && boot[i] <= 'f') || boot[i] == '-')
            session += boot[i];
    if (session.empty()) return {};
    // The kept characters include no slash, so the boot's id and the mount's number cannot run
    // together.
    return session + "/" + std::to_string(st.stx_mnt_id);
}

} // namespace rtl
