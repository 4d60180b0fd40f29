// Test support on Windows: unique directories (one on a second drive), tree removal, listing, attributes.
#include "tests/support/TempTree.h"

#include "rtl/WideText.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace testsupport {

namespace {

// The UTF-8 path as the wide calls take it (long paths in the long form), as the engine gives it.
std::wstring Wide(const rtl::Path& path) {
    return rtl::WideFilePath(path).value_or(std::wstring());
}

// The entries of a directory through the wide search in UTF-8, "." and ".." left out, in the system's order.
std::vector<rtl::Path> Entries(const rtl::Path& directory) {
    std::vector<rtl::Path> names;
    WIN32_FIND_DATAW data;
    HANDLE search = FindFirstFileW(Wide(directory + "\\*").c_str(), &data);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const rtl::Path name = rtl::Narrow(data.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &data));
    FindClose(search);
    return names;
}

} // namespace

rtl::Path MakeUniqueDirectory(const rtl::Path& base) {
    rtl::Path parent = base;
    if (parent.empty()) {
        wchar_t temp[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        if (length == 0 || length >= MAX_PATH) return {};
        parent = rtl::ExcludeTrailingPathDelimiter(rtl::Narrow(std::wstring_view(temp, length)));
    }
    // Parallel test programs share the temporary area: the process id and a counter keep names apart,
    // and CreateDirectoryW failing on a taken name moves on to the next one.
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const rtl::Path candidate = parent + "\\zorvant-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                                    std::to_string(++counter);
        if (CreateDirectoryW(Wide(candidate).c_str(), nullptr)) return candidate;
        if (GetLastError() != ERROR_ALREADY_EXISTS) return {};
    }
    return {};
}

rtl::Path MakeDirectoryOnOtherFilesystem(const rtl::Path&, std::string& why) {
    // The test runner maps a drive on another filesystem, when the machine has one, and names it here.
    const char* volume = std::getenv("ZORVANT_WIN32_OTHER_VOLUME");
    if (volume == nullptr || *volume == '\0') {
        why = "no drive on another filesystem (ZORVANT_WIN32_OTHER_VOLUME)";
        return {};
    }
    return MakeUniqueDirectory(rtl::ExcludeTrailingPathDelimiter(volume));
}

void RemoveTree(const rtl::Path& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return;
    // A read-only file or directory cannot be deleted: clear the bit first.
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(Wide(path).c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A directory link is removed itself, never followed into what it points at.
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            for (const rtl::Path& name : Entries(path)) RemoveTree(path + "\\" + name);
        }
        RemoveDirectoryW(Wide(path).c_str());
    } else {
        DeleteFileW(Wide(path).c_str());
    }
}

void MakeDir(const rtl::Path& path) {
    ASSERT_TRUE(CreateDirectoryW(Wide(path).c_str(), nullptr))
        << "cannot make " << path << ": error " << GetLastError();
}

bool Exists(const rtl::Path& path) {
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<rtl::Path> ListNames(const rtl::Path& directory) {
    std::vector<rtl::Path> names = Entries(directory);
    std::sort(names.begin(), names.end());
    return names;
}

void SetReadOnly(const rtl::Path& path, bool readOnly) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES) << path;
    const DWORD wanted = readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
    ASSERT_TRUE(SetFileAttributesW(Wide(path).c_str(), wanted)) << path << ": error " << GetLastError();
}

} // namespace testsupport
