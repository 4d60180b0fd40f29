// The thin POSIX call layer: the owning descriptor, and the open and the write that retry an interrupted call.
#include "rtl/PosixCalls.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Reset();
        fd_ = other.Release();
    }
    return *this;
}

int FileDescriptor::Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void FileDescriptor::Reset() noexcept {
    if (fd_ < 0) return;
    // Never retried on EINTR: on Linux the descriptor is released even then, and a retry could
    // close one that another part of the program has opened meanwhile.
    const int saved = errno;
    close(fd_);
    errno = saved;
    fd_ = -1;
}

FileDescriptor OpenAt(int directory, const char* name, int flags, mode_t mode) {
    int fd;
    do {
        fd = openat(directory, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

int WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // Nothing written and no error: asking again would never end.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

namespace {

// Where the filesystem refuses the no-replace flag: a hard link never replaces either, and the old
// name goes only once the new one stands. Directories cannot be linked and fail.
int LinkThenUnlink(int fromDirectory, const char* from, int toDirectory, const char* to) {
    struct stat st {};
    if (fstatat(fromDirectory, from, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EINVAL;
    if (linkat(fromDirectory, from, toDirectory, to, 0) != 0) return errno;
    if (unlinkat(fromDirectory, from, 0) != 0) {
        const int code = errno;
        unlinkat(toDirectory, to, 0);
        return code;
    }
    return 0;
}

} // namespace

int RenameWithoutReplacingAt(int fromDirectory, const char* from, int toDirectory, const char* to, bool* linked) {
    if (linked != nullptr) *linked = false;
    int result;
    do {
        result = renameat2(fromDirectory, from, toDirectory, to, RENAME_NOREPLACE);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (linked != nullptr) *linked = true;
    return LinkThenUnlink(fromDirectory, from, toDirectory, to);
}

} // namespace rtl
