// The thin layer over POSIX calls that the file services share: an owning descriptor, and open, write and
// the rename that never replaces, each retried when a signal interrupts it.
#pragma once

#include "rtl/FileServices.h"

#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace rtl {

/// One open file descriptor, closed exactly once when its owner ends; move-only.
class FileDescriptor {
public:
    FileDescriptor() = default;
    /// Takes ownership of fd (a negative value owns nothing).
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { Reset(); }

    /// The descriptor, still owned here; negative when none is held.
    int Get() const noexcept { return fd_; }
    /// True when a descriptor is held.
    explicit operator bool() const noexcept { return fd_ >= 0; }
    /// Gives up ownership without closing; the caller closes what it gets.
    int Release() noexcept;
    /// Closes the descriptor held, if any (its result is ignored: the descriptor is gone either way).
    void Reset() noexcept;

private:
    int fd_ = -1;
};

/// openat(2) retried while a signal interrupts it; the descriptor, or none with errno set. Every
/// descriptor is opened close-on-exec.
FileDescriptor OpenAt(int directory, const char* name, int flags, mode_t mode = 0);

/// OpenAt relative to the current directory.
inline FileDescriptor Open(const char* path, int flags, mode_t mode = 0) {
    return OpenAt(AT_FDCWD, path, flags, mode);
}

/// Writes every byte, retrying short and interrupted writes; 0, or the system error of the write that
/// failed (EIO for one that wrote nothing and gave no error).
int WriteAll(int fd, std::string_view bytes);

/// Renames the entry from (relative to fromDirectory) to to (relative to toDirectory) without ever
/// replacing what stands there: renameat2's rename that refuses a taken name, retried while a signal
/// interrupts it; where the filesystem refuses that flag (EINVAL, ENOSYS), a hard link, which never
/// replaces either, and the old name's removal once the new one stands (a directory, which cannot be
/// linked, is refused with EINVAL; a failed removal takes the link back). 0, or the cause of the call
/// that failed; linked, when given, tells whether the cause is the link's.
int RenameWithoutReplacingAt(int fromDirectory, const char* from, int toDirectory, const char* to,
                             bool* linked = nullptr);

/// The descriptor of the directory that an open search lists, owned by the search: the handle
/// that its entries are named relative to.
int SearchDescriptor(const TSearchRec& rec);

/// The device and inode of the directory that an open search lists, asked of the system once per
/// search; false (errno set) when there is no search or they cannot be had.
bool SearchIdentity(const TSearchRec& rec, dev_t& device, ino_t& inode);

/// The whole of a small text file the kernel makes (/proc); empty when it cannot be read.
std::string ReadKernelText(const std::string& path);

/// True when the directory lies on the filesystem of a USB stick (FAT, exFAT, NTFS, by the kernel's
/// drivers or through FUSE over a block device), whose names follow rtl::StickNameCause.
bool HoldsStickNames(int directory);

} // namespace rtl
