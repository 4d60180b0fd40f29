// The move of a file or a link to another filesystem on POSIX: the copy, its metadata and the removal of its source.
#include "rtl/MoveAcrossPosix.h"

#include "rtl/Exception.h"
#include "rtl/PosixCalls.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <string>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace rtl::across {

namespace {

// Up to this size a taken destination name is left to the call that names the copy: the copy costs
// less than a look-up for every file. A larger one is looked for first, so that no copy is wasted.
constexpr off_t LookFirstSize = 1 << 20;
// Large copies start writing back every window, so that the group's sync finds little left to do.
constexpr std::uint64_t WritebackWindow = 8ull << 20;
// The most one copy call moves: a stop request or a broken lease waits for one call at most.
constexpr std::size_t CallLimit = 8u << 20;
// The read/write way's buffer.
constexpr std::size_t BufferSize = 1u << 20;
// The largest file FAT32 holds.
constexpr std::uint64_t FatFileLimit = 0xFFFFFFFFull;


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

[[noreturn]] void RaiseCreate(const Path& destination, int code) {
    throw CreateError(destination, code);
}

[[noreturn]] void RaiseOpen(const Path& source, int code) {
    throw OpenError(source, code);
}

[[noreturn]] void RaiseChanged(const Path& source) {
    throw ESourceChanged(source);
}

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

// The facts learnt of one destination filesystem, so that each is asked once per group.
TargetFacts& FactsOf(CopyMemo& memo, dev_t device, int directory) {
    std::vector<TargetFacts>& known = memo.targets;
    for (TargetFacts& facts : known) {
        if (facts.device == device) return facts;
    }
    TargetFacts facts;
    facts.device = device;
    struct statfs fs {};
    if (fstatfs(directory, &fs) == 0) {
        // The kernel's own FAT drivers: FAT's names, and FAT32's size limit (exFAT has none).
        facts.fatNames = fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == EXFAT_SUPER_MAGIC;
        facts.fatSizeLimit = fs.f_type == MSDOS_SUPER_MAGIC;
        facts.syncEachFile = SyncsEachFile(fs.f_type);
    } else {
        // Unknown: the way that holds everywhere.
        facts.syncEachFile = true;
    }
    known.push_back(facts);
    return known.back();
}

// A name that a FAT-family volume refuses, or keeps only in another form (it drops a trailing dot
// or blank, and would then meet another entry under the shortened name).
bool FatRefuses(const Path& name) {
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\"*:<>?\\|", c) != nullptr) return true;
    }
    return !name.empty() && (name.back() == '.' || name.back() == ' ');
}

// Codes with which a filesystem refuses a name it cannot store (exfat-fuse answers ENOENT).
bool IsRefusedName(int code) {
    return code == ENOENT || code == EINVAL || code == EILSEQ || code == ENAMETOOLONG;
}

// Codes with which a target refuses a kind of metadata it cannot hold: that kind is dropped.
bool CannotHold(int code) {
    return code == EPERM || code == EACCES || code == ENOTSUP || code == EOPNOTSUPP || code == EINVAL ||
           code == ENOSYS || code == ERANGE || code == E2BIG;
}

// The extended attributes worth carrying over: the user's, the security labels and capabilities,
// the administrator's (listed to root only), and the POSIX ACLs; not other system.* (the kernel's own).
bool IsCarried(const char* name, unsigned& kind) {
    if (std::strcmp(name, "system.posix_acl_access") == 0 || std::strcmp(name, "system.posix_acl_default") == 0) {
        kind = mdAccessControl;
        return true;
    }
    kind = mdExtendedAttributes;
    return std::strncmp(name, "user.", 5) == 0 || std::strncmp(name, "security.", 9) == 0 ||
           std::strncmp(name, "trusted.", 8) == 0;
}

// The extended attributes of in, set on out. A kind the target cannot hold is noted in dropped and
// is no failure; false (errno set) when reading them fails or the target fails otherwise.
bool CopyExtendedAttributes(int in, int out, unsigned& dropped) {
    ssize_t length = flistxattr(in, nullptr, 0);
    if (length < 0) return errno == ENOTSUP || errno == EOPNOTSUPP;
    if (length == 0) return true;
    std::vector<char> names(static_cast<std::size_t>(length));
    length = flistxattr(in, names.data(), names.size());
    if (length < 0) return false;
    std::vector<char> value;
    for (std::size_t at = 0; at < static_cast<std::size_t>(length); at += std::strlen(names.data() + at) + 1) {
        const char* name = names.data() + at;
        unsigned kind = 0;
        if (!IsCarried(name, kind)) continue;
        ssize_t size = fgetxattr(in, name, nullptr, 0);
        if (size < 0 && errno == ENODATA) continue;
        if (size < 0) return false;
        value.resize(static_cast<std::size_t>(size));
        size = fgetxattr(in, name, value.data(), value.size());
        if (size < 0) return false;
        if (fsetxattr(out, name, value.data(), static_cast<std::size_t>(size), 0) != 0) {
            if (!CannotHold(errno)) return false;
            dropped |= kind;
        }
    }
    return true;
}

// Owner, mode, extended attributes and times of the source, given to out in that order (a change of
// owner clears the set-id bits that fchmod then restores; every write moves the modification time).
// What the target cannot hold is dropped and noted; false (errno set) on any other failure.
// made: the copy as it stands; what it already has is not set again.
bool CopyMetadata(int in, int out, const struct stat& st, const struct stat& made, unsigned& dropped) {
    if ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) && fchown(out, st.st_uid, st.st_gid) != 0) {
        if (!CannotHold(errno)) return false;
        dropped |= mdOwner;
    }
    if ((made.st_mode & 07777) != (st.st_mode & 07777) && fchmod(out, st.st_mode & 07777) != 0) {
        if (!CannotHold(errno)) return false;
        dropped |= mdMode;
    }
    if (!CopyExtendedAttributes(in, out, dropped)) return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (futimens(out, times) != 0) {
        if (!CannotHold(errno)) return false;
        dropped |= mdTimes;
    }
    return true;
}

/// How a copy of the bytes ended.
enum class CopyEnd { Done, Failed, LeaseBroken, Stopped };

/// A read lease on the source for the time of its copy: while it is held nobody opens the file for
/// writing unseen (their open waits until we let go, which we do at once when told). It ends at the
/// latest when the descriptor is closed, which its owner does right after it.
class ReadLease {
public:
    /// Refused while another program holds the file open for writing: Busy() is true then.
    explicit ReadLease(int fd) : fd_(fd) {
        // The break is signalled: to SIGURG, whose default is to be ignored, in place of SIGIO,
        // whose default would end the process. The lease is polled between copy calls instead.
        if (fcntl(fd_, F_SETSIG, SIGURG) != 0) return;
        if (fcntl(fd_, F_SETLEASE, F_RDLCK) == 0) {
            held_ = true;
        } else {
            // EINVAL on FUSE and NFS, EACCES for a file of another owner without CAP_LEASE: the
            // copy goes on unleased; the checks after it still catch a change.
            busy_ = errno == EAGAIN;
        }
    }
    ReadLease(const ReadLease&) = delete;
    ReadLease& operator=(const ReadLease&) = delete;
    // No release of its own: the close of the descriptor, right after, ends the lease too.
    ~ReadLease() = default;

    bool Busy() const { return busy_; }
    /// False once another program has asked to open the file for writing; the lease is then let go.
    bool Intact() {
        if (!held_) return true;
        if (fcntl(fd_, F_GETLEASE) == F_RDLCK) return true;
        Release();
        return false;
    }
    void Release() {
        if (held_) fcntl(fd_, F_SETLEASE, F_UNLCK);
        held_ = false;
    }

private:
    int fd_;
    bool held_ = false;
    bool busy_ = false;
};

/// The bytes of one source to one destination descriptor, at most CallLimit per call, by
/// copy_file_range, else sendfile, else read/write; holes of a sparse source stay holes.
class ByteCopy {
public:
    ByteCopy(int in, int out, const struct stat& st, dev_t to, ReadLease& lease, MoveGroup::State& group)
        : in_(in), out_(out), st_(st), to_(to), lease_(lease), group_(group) {}

    /// Copies everything; the number of bytes that reached out in copied. Failed leaves errno set.
    CopyEnd Run(std::uint64_t& copied) {
        CopyEnd end = CopyEnd::Done;
        // Fewer blocks than bytes: the file may have holes, so only its data extents are copied.
        if (static_cast<std::uint64_t>(st_.st_blocks) * 512 < static_cast<std::uint64_t>(st_.st_size)) {
            end = CopyExtents();
        } else {
            end = CopyRange(-1, 0);
        }
        copied = written_;
        return end;
    }

private:
    // Before every call: a broken lease (after the first call: it was just taken) or a stop request
    // ends the copy.
    CopyEnd Between() {
        if (written_ > 0 && !lease_.Intact()) return CopyEnd::LeaseBroken;
        if (group_.StopRequested()) return CopyEnd::Stopped;
        return CopyEnd::Done;
    }

    void Advance(std::uint64_t n) {
        written_ += n;
        group_.Copied(n);
        if (written_ - startedUpTo_ >= WritebackWindow) {
            // Starts the disk writes now; the group's sync later only waits for what remains.
            sync_file_range(out_, static_cast<off_t>(startedUpTo_), static_cast<off_t>(written_ - startedUpTo_),
                            SYNC_FILE_RANGE_WRITE);
            startedUpTo_ = written_;
        }
    }

    // One call's worth; the bytes moved, 0 at the end, -1 on failure. at < 0: the descriptors'
    // own positions (a plain copy); otherwise that offset in both files.
    ssize_t Call(off_t at, std::size_t length) {
        CopyMemo& memo = group_.memo;
        for (;;) {
            ssize_t n;
            if (way_ == Way::Range && memo.rangeRefusedKnown && memo.refusedFrom == st_.st_dev &&
                memo.refusedTo == to_) {
                way_ = at < 0 ? Way::SendFile : Way::ReadWrite;
            }
            if (way_ == Way::Range) {
                off_t inAt = at;
                off_t outAt = at;
                n = copy_file_range(in_, at < 0 ? nullptr : &inAt, out_, at < 0 ? nullptr : &outAt, length, 0);
                // Refused between these two filesystems (or by this kernel) before any byte: next way.
                if (n < 0 && written_ == 0 &&
                    (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)) {
                    memo.rangeRefusedKnown = true;
                    memo.refusedFrom = st_.st_dev;
                    memo.refusedTo = to_;
                    way_ = at < 0 ? Way::SendFile : Way::ReadWrite;
                    continue;
                }
            } else if (way_ == Way::SendFile) {
                n = sendfile(out_, in_, nullptr, length);
                if (n < 0 && written_ == 0 && (errno == EINVAL || errno == ENOSYS)) {
                    way_ = Way::ReadWrite;
                    continue;
                }
            } else {
                if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(BufferSize);
                const std::size_t want = std::min(length, BufferSize);
                n = at < 0 ? read(in_, buffer_.get(), want) : pread(in_, buffer_.get(), want, at);
                if (n > 0) {
                    ssize_t done = 0;
                    while (done < n) {
                        const std::size_t rest = static_cast<std::size_t>(n - done);
                        const ssize_t w = at < 0 ? write(out_, buffer_.get() + done, rest)
                                                 : pwrite(out_, buffer_.get() + done, rest, at + done);
                        if (w < 0 && errno == EINTR) continue;
                        if (w <= 0) {
                            if (w == 0) errno = EIO;
                            return -1;
                        }
                        done += w;
                    }
                }
            }
            if (n < 0 && errno == EINTR) continue;
            return n;
        }
    }

    // From the descriptors' positions (at < 0) or from offset at up to end (0: to the end of file).
    CopyEnd CopyRange(off_t at, off_t end) {
        for (;;) {
            std::size_t length = CallLimit;
            if (end > 0) {
                if (at >= end) return CopyEnd::Done;
                length = std::min<std::size_t>(length, static_cast<std::size_t>(end - at));
            }
            const CopyEnd between = Between();
            if (between != CopyEnd::Done) return between;
            const ssize_t n = Call(at, length);
            if (n < 0) return CopyEnd::Failed;
            if (n == 0) return CopyEnd::Done;
            Advance(static_cast<std::uint64_t>(n));
            if (at >= 0) {
                at += n;
            } else if (st_.st_blocks > 0 && written_ >= static_cast<std::uint64_t>(st_.st_size)) {
                // A file with blocks of its own holds exactly its size: the call that would answer
                // 0 is spared, and a file that grew meanwhile shows a new size to the check after.
                return CopyEnd::Done;
            }
        }
    }

    // The data extents only, at their own offsets; the length is set at the end, so a hole at the
    // end stays a hole too.
    CopyEnd CopyExtents() {
        off_t at = 0;
        while (at < st_.st_size) {
            const off_t data = lseek(in_, at, SEEK_DATA);
            if (data < 0 && errno == ENXIO) break;
            if (data < 0) {
                // SEEK_DATA unknown here: the rest as one extent.
                if (errno != EINVAL) return CopyEnd::Failed;
                const CopyEnd end = CopyRange(at, 0);
                if (end != CopyEnd::Done) return end;
                break;
            }
            off_t hole = lseek(in_, data, SEEK_HOLE);
            if (hole < 0) return CopyEnd::Failed;
            const CopyEnd end = CopyRange(data, hole);
            if (end != CopyEnd::Done) return end;
            at = hole;
        }
        if (ftruncate(out_, st_.st_size) != 0) return CopyEnd::Failed;
        // The holes count as copied: the length is the source's.
        written_ = static_cast<std::uint64_t>(st_.st_size);
        return CopyEnd::Done;
    }

    enum class Way { Range, SendFile, ReadWrite };
    int in_;
    int out_;
    const struct stat& st_;
    dev_t to_;
    ReadLease& lease_;
    MoveGroup::State& group_;
    Way way_ = Way::Range;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t written_ = 0;
    std::uint64_t startedUpTo_ = 0;
};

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

// Takes back a file we created under name: removed only while the name still leads to our file.
void RemoveOurs(int directory, const Path& name, int fd) {
    struct stat ours {};
    struct stat now {};
    if (fstat(fd, &ours) == 0 && fstatat(directory, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_dev == ours.st_dev && now.st_ino == ours.st_ino) {
        unlinkat(directory, name.c_str(), 0);
    }
}

// A new file beside its destination name in one of three forms, by what the filesystem offers:
// unnamed (O_TMPFILE, named at the end by linkat through /proc, so that a crash leaves nothing
// visible), under a hidden temporary name (linked, or renamed without replacing, at the end), or
// for a filesystem with neither hard links nor the no-replace rename, under the destination name
// itself, claimed with O_EXCL: no rename that could replace is ever called.
class CopyTarget {
public:
    enum class Form { Unnamed, Temporary, Claimed };

    /// Creates it in directory for name; false (errno set) when it cannot be created. A name taken
    /// is EEXIST, seen before a byte is copied only for the claimed form.
    bool Create(int directory, const Path& name, mode_t mode, TargetFacts& facts, CopyMemo& memo) {
        directory_ = directory;
        name_ = name;
        if (facts.fatNames && FatRefuses(name)) return Refuse();
        if (facts.tmpfile != 0) {
            fd_ = OpenAt(directory, ".", O_WRONLY | O_TMPFILE, mode);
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
        }
        if (facts.linkOrRename == 0) return Claim(mode);
        if (!CreateTemporary(mode, memo)) return false;
        if (facts.linkOrRename < 0) {
            // First named file on this filesystem: can it be linked, or renamed without replacing?
            const std::string probe = temporary_ + "-probe";
            if (linkat(directory_, temporary_.c_str(), directory_, probe.c_str(), 0) == 0) {
                unlinkat(directory_, probe.c_str(), 0);
                facts.linkOrRename = 1;
                facts.links = true;
            } else if (renameat2(directory_, temporary_.c_str(), directory_, probe.c_str(), RENAME_NOREPLACE) == 0) {
                temporary_ = probe;
                facts.linkOrRename = 1;
            } else {
                unlinkat(directory_, temporary_.c_str(), 0);
                fd_.Reset();
                temporary_.clear();
                facts.linkOrRename = 0;
                // Neither: a stick's filesystem through FUSE, whose names follow FAT's rules.
                facts.fatNames = true;
                if (FatRefuses(name)) return Refuse();
                return Claim(mode);
            }
        }
        links_ = facts.links;
        return true;
    }

    int Get() const { return fd_.Get(); }

    /// Puts the finished file at its name without replacing anything; false (errno set, EEXIST
    /// for a name taken meanwhile) when it cannot, the file then still ours to discard.
    bool Publish() {
        if (form_ == Form::Claimed) return done_ = true;
        if (form_ == Form::Unnamed) {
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

    /// Takes back what was created and not published: an unnamed file vanishes with its descriptor.
    void Discard() {
        if (done_ || !fd_) return;
        if (form_ == Form::Temporary) RemoveOurs(directory_, temporary_, fd_.Get());
        if (form_ == Form::Claimed) RemoveOurs(directory_, name_, fd_.Get());
        fd_.Reset();
    }

    /// Lets go of a published file; takes back one that has not been.
    void Close() {
        Discard();
        fd_.Reset();
    }

    /// Takes a published file off its name again while the name still leads to it.
    void Unpublish() {
        if (done_ && fd_) RemoveOurs(directory_, name_, fd_.Get());
        done_ = false;
        fd_.Reset();
    }

    ~CopyTarget() { Discard(); }

private:
    // The descriptor's name in /proc, through which an unnamed file is linked without a capability.
    std::string SelfPath() const { return "/proc/self/fd/" + std::to_string(fd_.Get()); }

    static bool Refuse() {
        errno = EINVAL;
        return false;
    }

    bool Claim(mode_t mode) {
        fd_ = OpenAt(directory_, name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
        form_ = Form::Claimed;
        return static_cast<bool>(fd_);
    }

    bool CreateTemporary(mode_t mode, CopyMemo& memo) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary_ = PosixTemporaryPrefix + std::to_string(getpid()) + "-" + std::to_string(++memo.temporaryCounter);
            fd_ = OpenAt(directory_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode);
            if (fd_) {
                form_ = Form::Temporary;
                return true;
            }
            if (errno != EEXIST) return false;
        }
        return false;
    }

    int directory_ = -1;
    Path name_;
    std::string temporary_;
    FileDescriptor fd_;
    Form form_ = Form::Unnamed;
    bool links_ = false;
    bool done_ = false;
};

// A regular file to another filesystem: copied beside its destination with its mode, owner, times
// and extended attributes (those the target can hold), checked to be the whole, unchanged source,
// put at the destination name without replacing, and queued so that its source is removed once
// the copy is durable. False, with nothing changed, when the move is not for this way (a taken
// name, a source that is not a regular file or cannot be opened); an error once the copy began.
bool MoveFileAcross(const SourceAt& source, const FileDescriptor& in, const struct stat& st, const Path& newPath,
                    int directory, const Path& name, MoveGroup::State& group) {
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
        if (facts.fatNames && IsRefusedName(code) && code != EILSEQ) code = EINVAL;
        RaiseCreate(newPath, code);
    }

    std::uint64_t copied = 0;
    ByteCopy bytes(in.Get(), out.Get(), st, to, lease, group);
    switch (bytes.Run(copied)) {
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
    if (fstat(in.Get(), &after) != 0 || after.st_size != st.st_size || !SameTime(after.st_mtim, st.st_mtim) ||
        !SameTime(after.st_ctim, st.st_ctim) || copied != static_cast<std::uint64_t>(st.st_size) ||
        fstat(out.Get(), &made) != 0 || made.st_size != st.st_size) {
        RaiseChanged(source.path);
    }
    unsigned dropped = 0;
    if (!CopyMetadata(in.Get(), out.Get(), st, made, dropped)) RaiseCreate(newPath, errno);
    if (dropped != 0) group.Dropped(dropped);
    // Durable before it has its name, where the group's one sync would not reach it.
    if (facts.syncEachFile && fsync(out.Get()) != 0) RaiseCreate(newPath, errno);
    if (!out.Publish()) {
        const int code = errno;
        if (code == EEXIST) return false;
        RaiseCreate(newPath, code);
    }
    group.Queue(source, newPath, directory, st);
    return true;
}

// A directory or a special file, which is not moved to another filesystem: false with its cause.
bool NotMoved(const struct stat& st) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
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
    // A link's owner and times come along where the target allows; the link means the same without them.
    std::ignore = fchownat(directory, name.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    std::ignore = utimensat(directory, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    group.Queue(source, newPath, directory, st);
    return true;
}

} // namespace

bool MoveAcross(const SourceAt& at, const Path& newPath, MoveGroup::State& group) {
    // The group's own handle of the source's directory, for the removal after the walk has left it.
    const int held = group.SourceDirectory(at);
    if (held == -1) return false;
    const SourceAt source{held, at.name, at.path, at.device, at.inode, at.listedRegular};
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
    const FileDescriptor in =
        OpenAt(source.directory, source.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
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
    return MoveFileAcross(source, in, st, newPath, directory, name, group);
}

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
    // Aside to a private name, without replacing: what is taken away is then held still, and is
    // checked once more on a descriptor of its own before it goes. A new version renamed over the
    // source in between is what now stands there, and it is put back.
    std::string aside;
    int code = EEXIST;
    for (int attempt = 0; attempt < 100 && code == EEXIST; ++attempt) {
        aside = AsideNamePrefix + std::to_string(entry.inode) + "-" + std::to_string(attempt);
        code = renameat2(directory, name, directory, aside.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
    }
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
    struct stat moved {};
    // The rename changed the ctime: device, inode, size and mtime tell that it is the same file.
    // The private name is read once, as a descriptor of it would be: nothing else renames to it.
    if (fstatat(directory, aside.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && moved.st_dev == entry.device &&
        moved.st_ino == entry.inode &&
        moved.st_size == entry.size && SameTime(moved.st_mtim, entry.modified) &&
        unlinkat(directory, aside.c_str(), 0) == 0) {
        return result;
    }
    result.links = 0;
    if (renameat2(directory, aside.c_str(), directory, name, RENAME_NOREPLACE) == 0) return result;
    // Its name was taken meanwhile by yet another file: it stays, under a name the user can see.
    const std::size_t slash = entry.source.rfind('/');
    const Path directoryPath = slash == Path::npos ? Path() : entry.source.substr(0, slash + 1);
    for (int attempt = 1; attempt < 100; ++attempt) {
        const Path visible = base + " (" + std::to_string(attempt) + ")";
        if (renameat2(directory, aside.c_str(), directory, visible.c_str(), RENAME_NOREPLACE) == 0) {
            result.keptAs = directoryPath + visible;
            return result;
        }
        if (errno != EEXIST) break;
    }
    result.keptAs = directoryPath + aside;
    return result;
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
