// Regular files read on Windows: a reparse point opened itself, never followed, and a pipe or a device refused.
#include "rtl/FileContent.h"

#include "rtl/Win32Calls.h"

#include <windows.h>

namespace rtl {

struct ReadingFile::Handle {
    HANDLE handle;
};

ReadingFile::ReadingFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}

ReadingFile::~ReadingFile() {
    CloseHandle(handle_->handle);
}

std::unique_ptr<ReadingFile> ReadingFile::Open(const Path& path, int& error) {
    if (!IsCString(path)) {
        error = ERROR_INVALID_NAME;
        return nullptr;
    }
    // A reparse point is opened itself, never followed; a pipe or a device is refused before a read.
    const HANDLE handle = CreateFileW(WideOrEmpty(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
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

} // namespace rtl
