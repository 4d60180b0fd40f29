// Files appended to and made durable on POSIX: O_APPEND writes, fdatasync, and fsync of a file and its directory.
#include "rtl/AppendFile.h"

#include "rtl/PosixCalls.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace rtl {

int MakeDurable(const Path& path) {
    if (!IsCString(path)) return EINVAL;
    const Path name = ExtractEntryName(path);
    const Path directory = name.size() == path.size() ? Path(".") : path.substr(0, path.size() - name.size());
    // A symbolic link has no data of its own to sync: its directory entry is all there is.
    struct stat st {};
    const bool link = ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    std::vector<Path> parts;
    if (!link) parts.push_back(path);
    parts.push_back(directory);
    for (const Path& each : parts) {
        const FileDescriptor fd = Open(each.c_str(), O_RDONLY | O_NOFOLLOW);
        if (!fd) return errno;
        // EINVAL: a filesystem that has nothing to sync for this kind of file.
        if (::fsync(fd.Get()) != 0 && errno != EINVAL) return errno;
    }
    return 0;
}

struct AppendFile::Handle {
    FileDescriptor fd;
};

AppendFile::AppendFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

AppendFile::~AppendFile() = default;

namespace {

std::unique_ptr<AppendFile::Handle> OpenAppend(const Path& path, int flags, int& error) {
    FileDescriptor fd = Open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | flags, 0600);
    if (!fd) {
        error = errno;
        return nullptr;
    }
    return std::make_unique<AppendFile::Handle>(AppendFile::Handle{std::move(fd)});
}

} // namespace

std::unique_ptr<AppendFile> AppendFile::Create(const Path& path, int& error) {
    if (!IsCString(path)) {
        error = EINVAL;
        return nullptr;
    }
    // The journal holds the names of the user's files: readable by the user alone.
    auto handle = OpenAppend(path, O_CREAT | O_EXCL, error);
    return handle ? std::unique_ptr<AppendFile>(new AppendFile(std::move(handle))) : nullptr;
}

std::unique_ptr<AppendFile> AppendFile::Open(const Path& path, int& error) {
    if (!IsCString(path)) {
        error = EINVAL;
        return nullptr;
    }
    auto handle = OpenAppend(path, 0, error);
    return handle ? std::unique_ptr<AppendFile>(new AppendFile(std::move(handle))) : nullptr;
}

int AppendFile::Append(std::string_view bytes) {
    return WriteAll(handle_->fd.Get(), bytes);
}

int AppendFile::Truncate(std::uint64_t size) {
    int result;
    do result = ::ftruncate(handle_->fd.Get(), static_cast<off_t>(size));
    while (result != 0 && errno == EINTR);
    return result != 0 ? errno : Sync();
}

int AppendFile::Sync() {
    // The data and the file's size, which an append changes: what a record needs to be read back.
    while (::fdatasync(handle_->fd.Get()) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

} // namespace rtl
