// The move of a file or a link to another filesystem on POSIX: the copy, its metadata and the removal of its source.
#include "rtl/MoveAcrossPosix.h"

#include "rtl/PosixCalls.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace rtl::across {

namespace {

// Large copies start writing back every window, so that the group's sync finds little left to do.
constexpr std::uint64_t WritebackWindow = 8ull << 20;

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Still the entry that was copied: same inode, and neither its content nor its metadata has
// changed since (a write moves mtime and ctime; our own reading moves neither). Removing another
// name of the same inode moves its ctime too, so a caller that has done so ignores ctime.
bool Unchanged(const PendingSource& entry, const struct stat& now, bool ownUnlink) {
    return now.st_dev == entry.device && now.st_ino == entry.inode && now.st_size == entry.size &&
           SameTime(now.st_mtim, entry.modified) && (ownUnlink || SameTime(now.st_ctim, entry.changed));
}

// Every byte of in (from its start) to out: copy_file_range, else sendfile, else read/write;
// EINTR and short transfers are retried. False on any failure, with errno set; ECANCELED when the
// group's control asked to stop, which is asked before every copy call.
bool CopyAllBytes(int in, int out, dev_t from, dev_t to, MoveGroup::State& group) {
    CopyMemo& memo = group.memo;
    enum class Way { Range, SendFile, ReadWrite } way = Way::Range;
    if (memo.rangeRefusedKnown && memo.refusedFrom == from && memo.refusedTo == to) way = Way::SendFile;
    std::unique_ptr<char[]> buffer;
    constexpr std::size_t Chunk = 1u << 20;
    std::uint64_t written = 0;
    std::uint64_t startedUpTo = 0;
    for (;;) {
        if (group.StopRequested()) {
            errno = ECANCELED;
            return false;
        }
        ssize_t n = -1;
        if (way == Way::Range) {
            n = copy_file_range(in, nullptr, out, nullptr, 1u << 30, 0);
            // Refused between these two filesystems (or by this kernel) before any byte: next way.
            if (n < 0 && written == 0 &&
                (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
                way = Way::SendFile;
                memo.rangeRefusedKnown = true;
                memo.refusedFrom = from;
                memo.refusedTo = to;
                continue;
            }
        } else if (way == Way::SendFile) {
            n = sendfile(out, in, nullptr, 0x7ffff000);
            if (n < 0 && written == 0 && (errno == EINVAL || errno == ENOSYS)) {
                way = Way::ReadWrite;
                continue;
            }
        } else {
            if (!buffer) buffer = std::make_unique_for_overwrite<char[]>(Chunk);
            n = read(in, buffer.get(), Chunk);
            if (n > 0) {
                ssize_t done = 0;
                while (done < n) {
                    const ssize_t w = write(out, buffer.get() + done, static_cast<std::size_t>(n - done));
                    if (w < 0 && errno == EINTR) continue;
                    if (w <= 0) {
                        if (w == 0) errno = EIO;
                        return false;
                    }
                    done += w;
                }
            }
        }
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        written += static_cast<std::uint64_t>(n);
        group.Copied(static_cast<std::uint64_t>(n));
        if (written - startedUpTo >= WritebackWindow) {
            // Starts the disk writes now; the group's sync later only waits for what remains.
            sync_file_range(out, static_cast<off_t>(startedUpTo), static_cast<off_t>(written - startedUpTo),
                            SYNC_FILE_RANGE_WRITE);
            startedUpTo = written;
        }
    }
    return true;
}

// The user's extended attributes of in, set on out; a destination that has none is no failure.
bool CopyUserAttributes(int in, int out) {
    ssize_t length = flistxattr(in, nullptr, 0);
    if (length < 0) return errno == ENOTSUP || errno == EOPNOTSUPP;
    if (length == 0) return true;
    std::vector<char> names(static_cast<std::size_t>(length));
    length = flistxattr(in, names.data(), names.size());
    if (length < 0) return false;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(length); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        if (std::strncmp(name, "user.", 5) != 0) continue;
        const ssize_t size = fgetxattr(in, name, nullptr, 0);
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = fgetxattr(in, name, value.data(), value.size());
        if (got < 0) return false;
        if (fsetxattr(out, name, value.data(), static_cast<std::size_t>(got), 0) != 0) {
            if (errno == ENOTSUP || errno == EOPNOTSUPP) return true;
            return false;
        }
    }
    return true;
}

void SplitDestination(const Path& path, Path& directory, Path& name) {
    const std::size_t slash = path.rfind('/');
    if (slash == Path::npos) {
        directory = ".";
        name = path;
    } else {
        directory = slash == 0 ? Path("/") : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Takes back our temporary: removed only while it is still the file we created.
void RemoveTemporary(int directory, const std::string& temporary, const struct stat& ours) {
    struct stat now {};
    if (fstatat(directory, temporary.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == ours.st_dev &&
        now.st_ino == ours.st_ino) {
        unlinkat(directory, temporary.c_str(), 0);
    }
}

// A regular file to another filesystem: copied into a hidden temporary beside its destination with
// its mode, owner, times and user attributes, put at the destination name without replacing, and
// queued so that its source is removed once the copy is durable.
bool MoveFileAcross(const SourceAt& source, const Path& newPath, MoveGroup::State& group) {
    Path directoryPath;
    Path name;
    SplitDestination(newPath, directoryPath, name);
    const int directory = name.empty() ? -1 : group.Directory(directoryPath);
    if (directory < 0) return false;
    const FileDescriptor in = OpenAt(source.directory, source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (!in) return false;
    struct stat st {};
    if (fstat(in.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    struct stat taken {};
    // A taken name is refused before any byte is copied; linkat below is the real guard.
    if (fstatat(directory, name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) return false;

    std::string temporary;
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        temporary = ".zorvant-move-" + std::to_string(getpid()) + "-" + std::to_string(++group.memo.temporaryCounter);
        out = openat(directory, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST && errno != EINTR) break;
    }
    if (out < 0) return false;

    bool ok = CopyAllBytes(in.Get(), out, st.st_dev, group.DeviceOfDirectory(directory), group);
    if (ok) {
        // The owner first: a change of owner clears the set-id bits that fchmod then restores.
        if (fchown(out, st.st_uid, st.st_gid) != 0 && errno != EPERM) ok = false;
    }
    ok = ok && fchmod(out, st.st_mode & 07777) == 0;
    ok = ok && CopyUserAttributes(in.Get(), out);
    if (ok) {
        // Last, since every write above moves the modification time.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ok = futimens(out, times) == 0;
    }
    if (ok) {
        if (linkat(directory, temporary.c_str(), directory, name.c_str(), 0) == 0) {
            unlinkat(directory, temporary.c_str(), 0);
        } else if (errno == EEXIST ||
                   renameat2(directory, temporary.c_str(), directory, name.c_str(), RENAME_NOREPLACE) != 0) {
            // A name taken meanwhile, or a filesystem with neither hard links nor the no-replace rename.
            ok = false;
        }
    }
    if (!ok) {
        // The descriptor still names the file we created, whatever has happened to its name since.
        struct stat ours {};
        if (fstat(out, &ours) == 0) RemoveTemporary(directory, temporary, ours);
    }
    close(out);
    if (!ok) return false;
    group.Queue(source, newPath, directory, st);
    return true;
}

// A symbolic link to another filesystem: made anew there with the same target, never replacing.
bool MoveLinkAcross(const SourceAt& source, const Path& newPath, const struct stat& st, MoveGroup::State& group) {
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
    fchownat(directory, name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(directory, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    group.Queue(source, newPath, directory, st);
    return true;
}

} // namespace

bool MoveAcross(const SourceAt& at, const Path& newPath, MoveGroup::State& group) {
    // The group's own handle of the source's directory, for the removal after the walk has left it.
    const int held = group.SourceDirectory(at.directory);
    if (held == -1) return false;
    const SourceAt source{held, at.name, at.path};
    struct stat st {};
    if (fstatat(source.directory, source.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    // A directory or a special file is not moved to another filesystem.
    if (S_ISREG(st.st_mode)) return MoveFileAcross(source, newPath, group);
    if (S_ISLNK(st.st_mode)) return MoveLinkAcross(source, newPath, st, group);
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
}

nlink_t RemoveCopiedSource(const PendingSource& entry, bool ownUnlink) {
    struct stat now {};
    const char* name = entry.sourceName.c_str();
    if (fstatat(entry.sourceDirectory, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !Unchanged(entry, now, ownUnlink) ||
        unlinkat(entry.sourceDirectory, name, 0) != 0) {
        return 0;
    }
    return now.st_nlink;
}

} // namespace rtl::across
