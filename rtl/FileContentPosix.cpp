// Regular files read on POSIX: opened without waiting on a FIFO or a device, and without following a link.
#include "rtl/FileContent.h"

#include "rtl/PosixCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rtl {

struct ReadingFile::Handle {
    FileDescriptor fd;
};

ReadingFile::ReadingFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

ReadingFile::~ReadingFile() = default;

std::unique_ptr<ReadingFile> ReadingFile::Open(const Path& path, int& error) {
    if (!IsCString(path)) {
        error = EINVAL;
        return nullptr;
    }
    // Without waiting: a FIFO opened for reading waits for a writer, a device may wait for its medium.
    FileDescriptor fd = rtl::Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!fd) {
        error = errno == ELOOP ? NotRegular : errno;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISREG(st.st_mode) ? errno : NotRegular;
        return nullptr;
    }
    return std::unique_ptr<ReadingFile>(new ReadingFile(std::make_unique<Handle>(Handle{std::move(fd)})));
}

long long ReadingFile::Read(char* buffer, std::size_t size, int& error) {
    for (;;) {
        const ssize_t n = ::read(handle_->fd.Get(), buffer, size);
        if (n >= 0) return n;
        if (errno != EINTR) {
            error = errno;
            return -1;
        }
    }
}

} // namespace rtl
