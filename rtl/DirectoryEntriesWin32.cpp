// Single changes to directory entries on Windows through the wide calls, and what a directory lets this
// process do.
#include "rtl/DirectoryEntries.h"

#include "rtl/Win32Calls.h"
#include "rtl/WideText.h"

#include <windows.h>

#include <optional>
#include <string>

namespace rtl {

int MakeDirectory(const Path& path) {
    const std::optional<std::wstring> wide = WideFilePath(path);
    if (!wide) return ERROR_INVALID_NAME;
    return CreateDirectoryW(wide->c_str(), nullptr) ? 0 : static_cast<int>(GetLastError());
}

std::optional<std::uint64_t> FreeBytes(const Path& directory) {
    ULARGE_INTEGER available{};
    // The call wants a directory with its separator at the end, in the long form too.
    std::wstring wide = WideOrEmpty(directory);
    if (!wide.empty() && wide.back() != L'\\') wide.push_back(L'\\');
    if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return std::nullopt;
    return available.QuadPart;
}

bool DirectoryWritable(const Path& directory) {
    // Rights are only known by trying; a directory that is gone is not writable.
    const DWORD attributes = GetFileAttributesW(WideOrEmpty(directory).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool OwnersOnlyTakeOut(const Path&) {
    // No directory here keeps its entries for their owners alone.
    return false;
}

bool MayGiveAnyOwner() {
    // A copy here is the system's, which keeps what the volume holds.
    return true;
}

int RestoreModeAndTime(const Path&, std::optional<std::uint32_t>, std::optional<FileTime>) {
    // No permission bits here, and a copy keeps its source's time itself.
    return 0;
}

int MakePrivateDirectories(const Path& directory) {
    const std::optional<std::wstring> wide = WideFilePath(directory);
    if (!wide) return ERROR_INVALID_NAME;
    if (CreateDirectoryW(wide->c_str(), nullptr)) return 0;
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        // Its parent first, then the directory once more.
        const Path parent = ExcludeTrailingPathDelimiter(
            directory.substr(0, directory.size() - ExtractEntryName(directory).size()));
        if (parent.empty() || parent == directory) return static_cast<int>(error);
        if (const int made = MakePrivateDirectories(parent); made != 0) return made;
        if (CreateDirectoryW(wide->c_str(), nullptr)) return 0;
        error = GetLastError();
    }
    if (error != ERROR_ALREADY_EXISTS) return static_cast<int>(error);
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_DIRECTORY;
}

int RenameWithoutReplacing(const Path& from, const Path& to) {
    if (!IsCString(from) || !IsCString(to)) return ERROR_INVALID_NAME;
    // Without MOVEFILE_REPLACE_EXISTING a taken name is refused.
    return MoveFileExW(WideOrEmpty(from).c_str(), WideOrEmpty(to).c_str(), 0) ? 0 : static_cast<int>(GetLastError());
}

} // namespace rtl
