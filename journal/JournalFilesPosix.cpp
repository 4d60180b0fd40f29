// The journal's file operations on POSIX: appended and read files, identities by stat and statx.
#include "journal/JournalFiles.h"

#include "rtl/PosixCalls.h"

#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace journal {

namespace {

// Every byte, or the system error of the write that failed.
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

} // namespace

PathKind InspectPath(const rtl::Path& path, int& cause) {
    struct stat st {};
    if (!rtl::IsCString(path)) {
        cause = EINVAL;
        return PathKind::Unreadable;
    }
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return PathKind::Missing;
        cause = errno;
        return PathKind::Unreadable;
    }
    return S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::NotDirectory;
}

rtl::Path ResolveLinks(const rtl::Path& path) {
    const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? rtl::Path(real.get()) : rtl::Path();
}

namespace {

// What the journal keeps of an examined entry.
FileIdentity IdentityFrom(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_size),
                        rtl::FileTime{st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec)},
                        static_cast<std::uint32_t>(st.st_mode & 07777)};
}

} // namespace

std::optional<FileIdentity> IdentityOf(const rtl::Path& path) {
    struct statx st {};
    if (!rtl::IsCString(path) ||
        ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::nullopt;
    FileIdentity identity{makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino,
                          static_cast<std::int64_t>(st.stx_size),
                          rtl::FileTime{st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec},
                          static_cast<std::uint32_t>(st.stx_mode & 07777)};
    if ((st.stx_mask & STATX_BTIME) != 0) identity.birth = rtl::FileTime{st.stx_btime.tv_sec, st.stx_btime.tv_nsec};
    return identity;
}

struct IdentityReader::State {
    rtl::Path directory; // the directory of the last path, open on fd
    int fd = -1;
};

IdentityReader::IdentityReader() : state_(std::make_unique<State>()) {}

IdentityReader::~IdentityReader() {
    if (state_->fd >= 0) ::close(state_->fd);
}

std::optional<FileIdentity> IdentityReader::Of(const rtl::Path& path) {
    const std::size_t slash = path.rfind('/');
    if (!rtl::IsCString(path) || slash == rtl::Path::npos || slash + 1 == path.size()) return IdentityOf(path);
    const std::size_t length = slash == 0 ? 1 : slash;
    if (state_->fd < 0 || state_->directory.compare(0, rtl::Path::npos, path, 0, length) != 0) {
        if (state_->fd >= 0) ::close(state_->fd);
        state_->directory.assign(path, 0, length);
        state_->fd = ::open(state_->directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (state_->fd < 0) return IdentityOf(path);
    }
    struct stat st {};
    if (::fstatat(state_->fd, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    return IdentityFrom(st);
}

struct AppendFile::Handle {
    rtl::FileDescriptor fd;
};

AppendFile::AppendFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

AppendFile::~AppendFile() = default;

namespace {

std::unique_ptr<AppendFile::Handle> OpenAppend(const rtl::Path& path, int flags, int& error) {
    rtl::FileDescriptor fd = rtl::Open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | flags, 0600);
    if (!fd) {
        error = errno;
        return nullptr;
    }
    return std::make_unique<AppendFile::Handle>(AppendFile::Handle{std::move(fd)});
}

} // namespace

std::unique_ptr<AppendFile> AppendFile::Create(const rtl::Path& path, int& error) {
    if (!rtl::IsCString(path)) {
        error = EINVAL;
        return nullptr;
    }
    // The journal holds the names of the user's files: readable by the user alone.
    auto handle = OpenAppend(path, O_CREAT | O_EXCL, error);
    return handle ? std::unique_ptr<AppendFile>(new AppendFile(std::move(handle))) : nullptr;
}

std::unique_ptr<AppendFile> AppendFile::Open(const rtl::Path& path, int& error) {
    if (!rtl::IsCString(path)) {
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

struct ReadingFile::Handle {
    rtl::FileDescriptor fd;
};

ReadingFile::ReadingFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

ReadingFile::~ReadingFile() = default;

std::unique_ptr<ReadingFile> ReadingFile::Open(const rtl::Path& path, int& error) {
    if (!rtl::IsCString(path)) {
        error = EINVAL;
        return nullptr;
    }
    // Without waiting: a FIFO opened for reading waits for a writer, a device may wait for its medium.
    rtl::FileDescriptor fd = rtl::Open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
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

std::int64_t FileClockMoment() {
    const auto nanoseconds = [](clockid_t clock) {
        timespec now{};
        ::clock_gettime(clock, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    // Files are stamped from the fine clock or from the coarse one, which lags it by up to a tick: the
    // moment is the fine time now, once the coarse clock has passed it.
    const std::int64_t moment = nanoseconds(CLOCK_REALTIME);
    while (nanoseconds(CLOCK_REALTIME_COARSE) <= moment) {
        const timespec pause{0, 500000};
        ::nanosleep(&pause, nullptr);
    }
    return moment;
}

std::string UtcTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace journal
