// The thin POSIX call layer: the owning descriptor and the open that retries an interrupted call.
#include "rtl/PosixCalls.h"

#include <cerrno>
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

} // namespace rtl
