// The target of a copy to another filesystem on POSIX: what the filesystem offers, and the new file beside its name.
#include "rtl/CopyAcrossPosix.h"

#include "rtl/NameRules.h"
#include "rtl/Process.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <vector>

namespace rtl::across {

namespace {

// How a copy onto a filesystem of this type is made durable. A group's syncfs reaches the storage of a
// local filesystem (ext4, xfs, btrfs, tmpfs, the kernel's FAT and exFAT: one sync for many files). It
// does nothing through FUSE, which passes no filesystem-wide sync to its server (sshfs; exfat-fuse
// happens to flush everything on a directory's fsync, ntfs-3g is not known to), nor does it make
// a network filesystem's server commit what it holds (NFS, SMB/CIFS, 9p, Ceph, AFS, Coda): there each
// copy is made durable by fsync on its own descriptor before its source may go.
bool SyncsEachFile(decltype(statfs::f_type) type) {
    switch (type) {
    case FUSE_SUPER_MAGIC:
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case AFS_FS_MAGIC:
    case CODA_SUPER_MAGIC: return true;
    default: return false;
    }
}

// Whether a filesystem of this type may answer success to fchown, fchmod or futimens and keep less
// (or nothing) of it: a FAT-family or NTFS volume, anything through FUSE, a network filesystem whose
// server maps owners and modes. The local filesystems of Linux keep what they accept.
bool MayKeepLessThanTaken(decltype(statfs::f_type) type) {
    constexpr decltype(statfs::f_type) ntfs3 = 0x7366746e;
    return SyncsEachFile(type) || type == MSDOS_SUPER_MAGIC || type == EXFAT_SUPER_MAGIC || type == ntfs3;
}

// Refuses, with the cause a stick's driver would give, a name that a stick's filesystem cannot store
// or keeps only in another form (it drops a trailing dot or blank, and would then meet another entry
// under the shortened name); true for a name it stores. exfat-fuse takes some it cannot store (an
// encoded surrogate), and then no listing of the directory works: none is ever handed to it.
bool StickTakes(const Path& name) {
    const int cause = StickNameCause(name);
    errno = cause;
    return cause == 0;
}

// Takes back a file we created under name: removed only while the name still leads to our file.
void RemoveOurs(int directory, const Path& name, int fd) {
    struct stat ours {};
    struct stat now {};
    if (fstat(fd, &ours) == 0 && fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == ours.st_dev && now.st_ino == ours.st_ino) {
        unlinkat(directory, name.c_str(), 0);
    }
}

} // namespace

bool SameTime(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Unaltered(const struct stat& now, const struct stat& then) {
    return now.st_dev == then.st_dev && now.st_ino == then.st_ino && now.st_size == then.st_size &&
           SameTime(now.st_mtim, then.st_mtim) && SameTime(now.st_ctim, then.st_ctim);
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

TargetFacts& FactsOf(CopyMemo& memo, dev_t device, int directory) {
    std::vector<TargetFacts>& known = memo.targets;
    for (TargetFacts& facts : known) {
        if (facts.device == device) return facts;
    }
    TargetFacts facts;
    facts.device = device;
    struct statfs fs {};
    if (fstatfs(directory, &fs) == 0) {
        // A stick's filesystem, by the kernel's drivers or through FUSE: its names; and FAT32's size
        // limit (exFAT has none).
        facts.stickNames = HoldsStickNames(directory);
        facts.fatSizeLimit = fs.f_type == MSDOS_SUPER_MAGIC;
        facts.syncEachFile = SyncsEachFile(fs.f_type);
        facts.readsBack = MayKeepLessThanTaken(fs.f_type);
    } else {
        // Unknown: the way that holds everywhere.
        facts.syncEachFile = true;
        facts.readsBack = true;
    }
    known.push_back(facts);
    return known.back();
}

bool CopyTarget::Create(int directory, const Path& name, mode_t mode, TargetFacts& facts, CopyMemo& memo) {
    directory_ = directory;
    name_ = name;
    // Before anything is made in the directory, so that nothing is written under a name it cannot hold.
    if (facts.stickNames && !StickTakes(name)) return false;
    if (facts.tmpfile != 0) {
        if (!CreateUnnamed(mode, facts)) return false;
        if (fd_) return true;
    }
    if (facts.linkOrRename == 0) return Claim(mode);
    if (!CreateTemporary(mode, memo)) return false;
    if (facts.linkOrRename < 0 && !ProbeNaming(facts)) {
        // Neither: a stick's filesystem through FUSE, whose names follow a stick's rules.
        if (!StickTakes(name)) return false;
        return Claim(mode);
    }
    links_ = facts.links;
    return true;
}

// An unnamed file where the filesystem offers one; true with no file when it refuses them, which
// facts then remembers; false (errno set) when the creation failed otherwise.
bool CopyTarget::CreateUnnamed(mode_t mode, TargetFacts& facts) {
    fd_ = OpenAt(directory_, ".", O_WRONLY | O_TMPFILE, mode);
    // Named at the end through /proc: without it mounted, the named ways from now on.
    if (fd_ && facts.tmpfile < 0 && access(SelfPath().c_str(), F_OK) != 0) fd_.Reset();
    if (fd_) {
        form_ = Form::Unnamed;
        facts.tmpfile = 1;
        return true;
    }
    // Refused by the filesystem (EOPNOTSUPP, EISDIR, EINVAL): named ways from now on.
    if (facts.tmpfile > 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOENT)) {
        return false;
    }
    facts.tmpfile = 0;
    return true;
}

// The first named file on this filesystem: can it be linked, or renamed without replacing? True
// when one of them can, which facts then remembers; false when neither, the temporary taken back.
bool CopyTarget::ProbeNaming(TargetFacts& facts) {
    const std::string probe = temporary_ + "-probe";
    if (linkat(directory_, temporary_.c_str(), directory_, probe.c_str(), 0) == 0) {
        unlinkat(directory_, probe.c_str(), 0);
        facts.linkOrRename = 1;
        facts.links = true;
        return true;
    }
    if (renameat2(directory_, temporary_.c_str(), directory_, probe.c_str(), RENAME_NOREPLACE) == 0) {
        temporary_ = probe;
        facts.linkOrRename = 1;
        return true;
    }
    unlinkat(directory_, temporary_.c_str(), 0);
    fd_.Reset();
    temporary_.clear();
    facts.linkOrRename = 0;
    facts.stickNames = true;
    return false;
}

bool CopyTarget::Publish() {
    if (form_ == Form::Claimed) return done_ = true;
    if (form_ == Form::Unnamed) {
        // By the descriptor itself where the kernel lets its opener do so (from Linux 6.10, or with
        // CAP_DAC_READ_SEARCH): no walk through /proc for each file. Refused once, refused for the run.
        static std::atomic<bool> emptyPathRefused{false};
        if (!emptyPathRefused.load(std::memory_order_relaxed)) {
            if (linkat(fd_.Get(), "", directory_, name_.c_str(), AT_EMPTY_PATH) == 0) return done_ = true;
            if (errno != ENOENT && errno != EPERM && errno != EINVAL) return false;
            emptyPathRefused.store(true, std::memory_order_relaxed);
        }
        if (linkat(AT_FDCWD, SelfPath().c_str(), directory_, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
        return done_ = true;
    }
    if (links_) {
        if (linkat(directory_, temporary_.c_str(), directory_, name_.c_str(), 0) != 0) return false;
        unlinkat(directory_, temporary_.c_str(), 0);
    } else if (renameat2(directory_, temporary_.c_str(), directory_, name_.c_str(), RENAME_NOREPLACE) != 0) {
        return false;
    }
    return done_ = true;
}

void CopyTarget::Discard() {
    if (done_ || !fd_) return;
    if (form_ == Form::Temporary) RemoveOurs(directory_, temporary_, fd_.Get());
    if (form_ == Form::Claimed) RemoveOurs(directory_, name_, fd_.Get());
    fd_.Reset();
}

void CopyTarget::Close() {
    Discard();
    fd_.Reset();
}

void CopyTarget::Unpublish() {
    if (done_ && fd_) RemoveOurs(directory_, name_, fd_.Get());
    done_ = false;
    fd_.Reset();
}

// The descriptor's name in /proc, through which an unnamed file is linked without a capability.
std::string CopyTarget::SelfPath() const {
    return "/proc/self/fd/" + std::to_string(fd_.Get());
}

bool CopyTarget::Claim(mode_t mode) {
    fd_ = OpenAt(directory_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
    form_ = Form::Claimed;
    return static_cast<bool>(fd_);
}

bool CopyTarget::CreateTemporary(mode_t mode, CopyMemo& memo) {
    const int code = UntilNameFree(0, [&](int) {
        temporary_ = PosixTemporaryPrefix + TemporaryTag() + "-" + std::to_string(++memo.temporaryCounter);
        fd_ = OpenAt(directory_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        return fd_ ? 0 : errno;
    });
    if (code != 0) {
        errno = code;
        return false;
    }
    form_ = Form::Temporary;
    return true;
}

} // namespace rtl::across
