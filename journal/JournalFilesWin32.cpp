// The journal's file operations on Windows: appended and read files, identities by the file's handle.
#include "journal/JournalFiles.h"

#include "rtl/WideText.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

namespace journal {

namespace {

// The path for a wide call; an empty text (which every call refuses) for one that cannot be given.
std::wstring Wide(const rtl::Path& path) {
    return rtl::WideFilePath(path).value_or(std::wstring());
}

// 100-nanosecond ticks from 1601 to 1970.
constexpr std::int64_t EpochTicks = 116444736000000000;

std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// Now, in nanoseconds since 1970: well within 64 bits.
std::int64_t Nanoseconds(const FILETIME& time) {
    return (Ticks(time) - EpochTicks) * 100;
}

// Seconds and nanoseconds, never one product of them: a FILETIME reaches years that 64-bit
// nanoseconds do not.
rtl::FileTime TimeOf(const FILETIME& time) {
    const std::int64_t since = Ticks(time) - EpochTicks;
    std::int64_t seconds = since / 10000000;
    std::int64_t rest = since % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    return rtl::FileTime{seconds, static_cast<std::uint32_t>(rest * 100)};
}

} // namespace

PathKind InspectPath(const rtl::Path& path, int& cause) {
    if (!rtl::WideFilePath(path)) {
        cause = ERROR_INVALID_NAME;
        return PathKind::Unreadable;
    }
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return PathKind::Missing;
        cause = static_cast<int>(code);
        return PathKind::Unreadable;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::NotDirectory;
}

rtl::Path ResolveLinks(const rtl::Path& path) {
    // The engine's search on this platform walks into a linked directory as into any other.
    return path;
}

std::optional<FileIdentity> IdentityOf(const rtl::Path& path) {
    if (!rtl::IsCString(path)) return std::nullopt;
    // No access asked: only the entry's information, for a directory too, and a link is not followed.
    const HANDLE handle = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                        static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                                  info.nFileSizeLow),
                        TimeOf(info.ftLastWriteTime)};
}

// Windows asks for each path whole: no directory handle to hold.
struct IdentityReader::State {};

IdentityReader::IdentityReader() : state_(std::make_unique<State>()) {}

IdentityReader::~IdentityReader() = default;

std::optional<FileIdentity> IdentityReader::Of(const rtl::Path& path) {
    return IdentityOf(path);
}

struct AppendFile::Handle {
    HANDLE handle;
};

AppendFile::AppendFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

AppendFile::~AppendFile() {
    CloseHandle(handle_->handle);
}

namespace {

std::unique_ptr<AppendFile::Handle> OpenAppend(const rtl::Path& path, DWORD disposition, int& error) {
    const std::optional<std::wstring> wide = rtl::WideFilePath(path);
    if (!wide) {
        error = ERROR_INVALID_NAME;
        return nullptr;
    }
    // No other writer: every write goes to the end, where Append puts the file pointer first, and a
    // failed append is cut off again.
    const HANDLE handle = CreateFileW(wide->c_str(), GENERIC_WRITE | SYNCHRONIZE, FILE_SHARE_READ, nullptr, disposition,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    return std::make_unique<AppendFile::Handle>(AppendFile::Handle{handle});
}

} // namespace

std::unique_ptr<AppendFile> AppendFile::Create(const rtl::Path& path, int& error) {
    auto handle = OpenAppend(path, CREATE_NEW, error);
    return handle ? std::unique_ptr<AppendFile>(new AppendFile(std::move(handle))) : nullptr;
}

std::unique_ptr<AppendFile> AppendFile::Open(const rtl::Path& path, int& error) {
    auto handle = OpenAppend(path, OPEN_EXISTING, error);
    return handle ? std::unique_ptr<AppendFile>(new AppendFile(std::move(handle))) : nullptr;
}

int AppendFile::Append(std::string_view bytes) {
    LARGE_INTEGER none{};
    if (!SetFilePointerEx(handle_->handle, none, nullptr, FILE_END)) return static_cast<int>(GetLastError());
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle_->handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
            return static_cast<int>(GetLastError());
        // Nothing written and no error: the volume takes no more, and another try would do the same.
        if (written == 0) return ERROR_DISK_FULL;
        bytes.remove_prefix(written);
    }
    return 0;
}

int AppendFile::Truncate(std::uint64_t size) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFilePointerEx(handle_->handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_->handle))
        return static_cast<int>(GetLastError());
    return Sync();
}

int AppendFile::Sync() {
    return FlushFileBuffers(handle_->handle) ? 0 : static_cast<int>(GetLastError());
}

struct ReadingFile::Handle {
    HANDLE handle;
};

ReadingFile::ReadingFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

ReadingFile::~ReadingFile() {
    CloseHandle(handle_->handle);
}

std::unique_ptr<ReadingFile> ReadingFile::Open(const rtl::Path& path, int& error) {
    if (!rtl::IsCString(path)) {
        error = ERROR_INVALID_NAME;
        return nullptr;
    }
    // A reparse point is opened itself, never followed; a pipe or a device is refused before a read.
    const HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(GetLastError());
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
        CloseHandle(handle);
        error = NotRegular;
        return nullptr;
    }
    return std::unique_ptr<ReadingFile>(new ReadingFile(std::make_unique<Handle>(Handle{handle})));
}

long long ReadingFile::Read(char* buffer, std::size_t size, int& error) {
    DWORD read = 0;
    if (!ReadFile(handle_->handle, buffer, static_cast<DWORD>(size), &read, nullptr)) {
        error = static_cast<int>(GetLastError());
        return -1;
    }
    return read;
}

std::int64_t FileClockMoment() {
    // Files are stamped from the system time, which moves in ticks: the moment is the time now, and
    // it is returned once the next tick has come.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t moment = Nanoseconds(now);
    for (;;) {
        Sleep(1);
        GetSystemTimeAsFileTime(&now);
        if (Nanoseconds(now) > moment) return moment;
    }
}

std::string UtcTimeNow() {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

} // namespace journal
