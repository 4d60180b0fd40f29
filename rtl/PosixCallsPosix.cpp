// The thin POSIX call layer: the owning descriptor, and the open and the write that retry an interrupted call.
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

} // namespace rtl
