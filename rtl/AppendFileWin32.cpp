// Files appended to and made durable on Windows: writes at the end through a handle no other writer shares, FlushFileBuffers.
#include "rtl/AppendFile.h"

#include "rtl/Win32Calls.h"
#include "rtl/WideText.h"

#include <windows.h>

#include <optional>
#include <string>

namespace rtl {

struct AppendFile::Handle {
    HANDLE handle;
};

AppendFile::AppendFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

AppendFile::~AppendFile() {
    CloseHandle(handle_->handle);
}

namespace {

std::unique_ptr<AppendFile::Handle> OpenAppend(const Path& path, DWORD disposition, int& error) {
    const std::optional<std::wstring> wide = WideFilePath(path);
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

std::unique_ptr<AppendFile> AppendFile::Create(const Path& path, int& error) {
    auto handle = OpenAppend(path, CREATE_NEW, error);
    return handle ? std::unique_ptr<AppendFile>(new AppendFile(std::move(handle))) : nullptr;
}

std::unique_ptr<AppendFile> AppendFile::Open(const Path& path, int& error) {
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

int MakeDurable(const Path& path) {
    // Flushing needs write access; a directory's entries are the file system's own to flush here.
    const HANDLE handle = CreateFileW(WideOrEmpty(path).c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        // A read-only file cannot be opened to flush: its data goes to disk with the volume's own writes.
        const DWORD error = GetLastError();
        return error == ERROR_ACCESS_DENIED ? 0 : static_cast<int>(error);
    }
    const int error = FlushFileBuffers(handle) ? 0 : static_cast<int>(GetLastError());
    CloseHandle(handle);
    return error;
}

} // namespace rtl
