// The removal of the source of a durable copy on POSIX, only while it is the very entry that was copied.
#include "rtl/CopyAcrossPosix.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl::across {

namespace {

// Still the entry that was copied: same inode, and neither its content nor its metadata has
// changed since (a write moves mtime and ctime; our own reading moves neither). Removing another
// name of the same inode moves its ctime too, so a caller that has done so ignores ctime.
bool Unchanged(const PendingSource& entry, const struct stat& now, bool ownUnlink) {
    return now.st_dev == entry.device && now.st_ino == entry.inode && now.st_size == entry.size &&
           SameTime(now.st_mtim, entry.modified) && (ownUnlink || SameTime(now.st_ctim, entry.changed));
}

// The file taken aside is still the copied one. The rename changed the ctime: device, inode, size
// and mtime tell that it is the same file.
bool SameAsCopied(const PendingSource& entry, const struct stat& moved) {
    return moved.st_dev == entry.device && moved.st_ino == entry.inode && moved.st_size == entry.size &&
           SameTime(moved.st_mtim, entry.modified);
}

// True when the file taken aside may go: it is still the copied one, and no other program holds it
// open for writing. Looked at through a descriptor of its own under a read lease, which the system
// refuses while anyone holds the file open for writing and breaks for anyone who opens it so later;
// nobody finds it by its name any more, so such a writer would have to find the private name first.
// A link is looked at by that name alone; so is a file where no lease can be had (a network
// filesystem or FUSE, another owner's file), which is all that can be told there. False with the
// cause where the look itself failed or a writer holds it (EBUSY).
bool MayGo(const PendingSource& entry, int directory, const std::string& aside, bool link, int& cause) {
    struct stat moved {};
    if (link) return fstatat(directory, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && SameAsCopied(entry, moved);
    const FileDescriptor held = OpenAt(directory, aside.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!held) {
        cause = errno;
        return false;
    }
    ReadLease lease(held.Get());
    if (lease.Busy()) {
        cause = EBUSY;
        return false;
    }
    if (fstat(held.Get(), &moved) != 0 || !SameAsCopied(entry, moved)) return false;
    // Asked for writing since the lease was taken: that opener waits for us, and would write to a
    // file without a name once we let go.
    if (!lease.Intact()) {
        cause = EBUSY;
        return false;
    }
    return true;
}

// What was taken aside and is not to go goes back to its name, base; empty then. Where yet another
// file took that name meanwhile, it stays under a name the user can see: that name. The names tried
// are made without allocating, so that a want of memory cannot leave it under the private name.
Path PutBack(const PendingSource& entry, int directory, const Path& base, const std::string& aside) {
    if (renameat2(directory, aside.c_str(), directory, base.c_str(), RENAME_NOREPLACE) == 0) return {};
    char visible[NAME_MAX + 16];
    const int kept = UntilNameFree(1, [&](int attempt) {
        std::snprintf(visible, sizeof visible, "%s (%d)", base.c_str(), attempt);
        return renameat2(directory, aside.c_str(), directory, visible, RENAME_NOREPLACE) == 0 ? 0 : errno;
    });
    const std::size_t slash = entry.source.rfind('/');
    const Path directoryPath = slash == Path::npos ? Path() : entry.source.substr(0, slash + 1);
    return directoryPath + (kept == 0 ? Path(visible) : aside);
}

} // namespace

RemovedSource RemoveCopiedSource(const PendingSource& entry, bool ownUnlink) {
    RemovedSource result;
    int directory = entry.sourceDirectory;
    Path base = entry.sourceName;
    // A source named by a path of the caller's own: its directory, opened once here, holds the aside name.
    FileDescriptor opened;
    if (directory == AT_FDCWD) {
        Path directoryPath;
        SplitDestination(entry.sourceName, directoryPath, base);
        opened = Open(directoryPath.c_str(), O_RDONLY | O_DIRECTORY);
        if (!opened) return result;
        directory = opened.Get();
    }
    const char* name = base.c_str();
    struct stat now {};
    if (fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !Unchanged(entry, now, ownUnlink)) return result;
    result.links = now.st_nlink;
    // Aside to a private name, without replacing: what is taken away is then held still, where no new
    // opener finds it, and is checked once more on a descriptor of its own before it goes. A new
    // version renamed over the source in between is what now stands there, and it is put back; so is
    // the file when another program holds it open for writing, since what it writes next would be lost.
    std::string aside;
    const int code = UntilNameFree(0, [&](int attempt) {
        aside = AsideNamePrefix + std::to_string(entry.inode) + "-" + std::to_string(attempt);
        return renameat2(directory, name, directory, aside.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    });
    if (code == EINVAL || code == ENOSYS) {
        // No no-replace rename on the source's filesystem (a stick's): the identity check above,
        // then the removal. A new version that lands in the moment between the two is removed instead.
        if (unlinkat(directory, name, 0) != 0) {
            result.links = 0;
            result.cause = errno;
        }
        return result;
    }
    if (code != 0) {
        // Its directory lets no entry go (no right to write it, a read-only mount): said with that cause.
        result.links = 0;
        result.cause = code;
        return result;
    }
    int cause = 0;
    if (MayGo(entry, directory, aside, S_ISLNK(now.st_mode), cause)) {
        if (unlinkat(directory, aside.c_str(), 0) == 0) return result;
        cause = errno;
    }
    // Left where it is, with the cause when it is held open for writing or a call failed.
    result.links = 0;
    result.cause = cause;
    result.keptAs = PutBack(entry, directory, base, aside);
    return result;
}

} // namespace rtl::across
