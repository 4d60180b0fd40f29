// The bytes of a copy to another filesystem on POSIX: copy_file_range, else sendfile, else read/write, under a read lease.
#include "rtl/CopyAcrossPosix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl::across {

namespace {

// Large copies start writing back every window, so that the group's sync finds little left to do.
constexpr std::uint64_t WritebackWindow = 8ull << 20;
// The most one copy call moves: a stop request or a broken lease waits for one call at most.
constexpr std::size_t CallLimit = 8u << 20;
// The read/write way's buffer.
constexpr std::size_t BufferSize = 1u << 20;

// The bytes of one source to one destination descriptor, at most CallLimit per call, by
// copy_file_range, else sendfile, else read/write; holes of a sparse source stay holes.
class ByteCopy {
public:
    enum class Way { Range, SendFile, ReadWrite };

    ByteCopy(int in, int out, const struct stat& st, dev_t to, ReadLease& lease, CopyProgress& progress)
        : in_(in), out_(out), st_(st), to_(to), lease_(lease), progress_(progress) {}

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
        if (progress_.StopRequested()) return CopyEnd::Stopped;
        return CopyEnd::Done;
    }

    void Advance(std::uint64_t n) {
        written_ += n;
        progress_.Copied(n);
        if (written_ - startedUpTo_ >= WritebackWindow) {
            // Starts the disk writes now; the group's sync later only waits for what remains.
            sync_file_range(out_, static_cast<off_t>(startedUpTo_), static_cast<off_t>(written_ - startedUpTo_),
                            SYNC_FILE_RANGE_WRITE);
            startedUpTo_ = written_;
        }
    }

    // One call's worth by the way in use, and by the next where this one is refused before any byte:
    // the bytes moved, 0 at the end, -1 on failure. at < 0: the descriptors' own positions (a plain
    // copy); otherwise that offset in both files.
    ssize_t Call(off_t at, std::size_t length) {
        for (;;) {
            if (way_ == Way::Range && RangeRefusedBefore()) way_ = After(Way::Range, at);
            ssize_t n = -1;
            switch (way_) {
            case Way::Range: n = ByRange(at, length); break;
            case Way::SendFile: n = BySendFile(length); break;
            case Way::ReadWrite: n = ByReadWrite(at, length); break;
            }
            if (n >= 0) return n;
            if (errno == EINTR) continue;
            if (written_ > 0 || !Refuses(way_, errno)) return -1;
            if (way_ == Way::Range) RememberRangeRefused();
            way_ = After(way_, at);
        }
    }

    // copy_file_range was refused between these two filesystems earlier in the group.
    bool RangeRefusedBefore() const {
        const CopyMemo& memo = progress_.Memo();
        return memo.rangeRefusedKnown && memo.refusedFrom == st_.st_dev && memo.refusedTo == to_;
    }

    void RememberRangeRefused() {
        CopyMemo& memo = progress_.Memo();
        memo.rangeRefusedKnown = true;
        memo.refusedFrom = st_.st_dev;
        memo.refusedTo = to_;
    }

    // Codes with which a way is refused between these filesystems (or by this kernel), not failed.
    static bool Refuses(Way way, int code) {
        switch (way) {
        case Way::Range:
            return code == EXDEV || code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == EBADF;
        case Way::SendFile: return code == EINVAL || code == ENOSYS;
        case Way::ReadWrite: return false;
        }
        return false;
    }

    // The way that follows a refused one: sendfile knows no offsets, so a copy at offsets reads and writes.
    static Way After(Way way, off_t at) { return way == Way::Range && at < 0 ? Way::SendFile : Way::ReadWrite; }

    ssize_t ByRange(off_t at, std::size_t length) {
        off_t inAt = at;
        off_t outAt = at;
        return copy_file_range(in_, at < 0 ? nullptr : &inAt, out_, at < 0 ? nullptr : &outAt, length, 0);
    }

    ssize_t BySendFile(std::size_t length) { return sendfile(out_, in_, nullptr, length); }

    // Through the buffer: what one read gives is written whole.
    ssize_t ByReadWrite(off_t at, std::size_t length) {
        if (!buffer_) buffer_ = std::make_unique_for_overwrite<char[]>(BufferSize);
        const std::size_t want = std::min(length, BufferSize);
        const ssize_t n = at < 0 ? read(in_, buffer_.get(), want) : pread(in_, buffer_.get(), want, at);
        for (ssize_t done = 0; done < n;) {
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
        return n;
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

    int in_;
    int out_;
    const struct stat& st_;
    dev_t to_;
    ReadLease& lease_;
    CopyProgress& progress_;
    Way way_ = Way::Range;
    std::unique_ptr<char[]> buffer_;
    std::uint64_t written_ = 0;
    std::uint64_t startedUpTo_ = 0;
};

} // namespace

ReadLease::ReadLease(int fd) : fd_(fd) {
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

bool ReadLease::Intact() {
    if (!held_) return true;
    if (fcntl(fd_, F_GETLEASE) == F_RDLCK) return true;
    Release();
    return false;
}

void ReadLease::Release() {
    if (held_) fcntl(fd_, F_SETLEASE, F_UNLCK);
    held_ = false;
}

CopyEnd CopyBytes(int in, int out, const struct stat& st, dev_t to, ReadLease& lease, CopyProgress& progress,
                  std::uint64_t& copied) {
    return ByteCopy(in, out, st, to, lease, progress).Run(copied);
}

} // namespace rtl::across
