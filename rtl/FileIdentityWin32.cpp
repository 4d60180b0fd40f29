// What stands at a path on Windows: its attributes, and its identity by volume serial number and file index.
#include "rtl/FileIdentity.h"
#include "rtl/Win32Calls.h"
#include "rtl/WideText.h"

#include <windows.h>

namespace rtl {

PathKind InspectPath(const Path& path, int& cause) {
    if (!WideFilePath(path)) {
        cause = ERROR_INVALID_NAME;
        return PathKind::Unreadable;
    }
    const DWORD attributes = GetFileAttributesW(WideOrEmpty(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return PathKind::Missing;
        cause = static_cast<int>(code);
        return PathKind::Unreadable;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Directory : PathKind::NotDirectory;
}

Path ResolveLinks(const Path& path) {
    // The engine's search on this platform walks into a linked directory as into any other.
    return path;
}

std::optional<FileIdentity> IdentityOf(const Path& path) {
    if (!IsCString(path)) return std::nullopt;
    // No access asked: only the entry's information, for a directory too, and a link is not followed.
    const HANDLE handle = CreateFileW(WideOrEmpty(path).c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                        static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                                  info.nFileSizeLow),
                        FileTimeOf(info.ftLastWriteTime)};
}

// Windows asks for each path whole: no directory handle to hold.
struct IdentityReader::State {};

IdentityReader::IdentityReader() : state_(std::make_unique<State>()) {}

IdentityReader::~IdentityReader() = default;

std::optional<FileIdentity> IdentityReader::Of(const Path& path) {
    return IdentityOf(path);
}

bool ReadLinkTarget(const Path&, Path&) {
    // The engine moves no symbolic links on this platform: its search walks into linked directories.
    return false;
}

bool Resolves(const Path& path) {
    return IsCString(path) && GetFileAttributesW(WideOrEmpty(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool OwnedBySelf(const Path&) {
    return true;
}

bool NumbersFilesAfresh(const Path&) {
    // A volume's serial number and a file's index stay with the volume here.
    return false;
}

bool RemoveFileIfStill(const Path& path, const FileIdentity& identity, int& error) {
    error = 0;
    if (!IsCString(path)) {
        error = ERROR_INVALID_NAME;
        return false;
    }
    // Held open for deletion, the file cannot be replaced by another before it goes.
    const HANDLE handle = CreateFileW(WideOrEmpty(path).c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD cause = GetLastError();
        if (cause != ERROR_FILE_NOT_FOUND && cause != ERROR_PATH_NOT_FOUND) error = static_cast<int>(cause);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    bool removed = false;
    if (!GetFileInformationByHandle(handle, &info)) {
        error = static_cast<int>(GetLastError());
    } else if (info.dwVolumeSerialNumber == identity.device &&
               ((static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == identity.inode &&
               static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow) ==
                   identity.size &&
               FileTimeOf(info.ftLastWriteTime) == identity.mtime) {
        FILE_DISPOSITION_INFO disposition{};
        disposition.DeleteFile = TRUE;
        if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) removed = true;
        else error = static_cast<int>(GetLastError());
    }
    CloseHandle(handle);
    return removed;
}

std::string MountSession(const Path&) {
    // Never asked for where no filesystem numbers its files afresh.
    return {};
}

} // namespace rtl
