// The journals' directory on Windows: "zorvant" in the user's local application data; a run's name from the local time and the process id.
#include "journal/StateDirectory.h"

#include "rtl/WideText.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace journal {

std::optional<rtl::Path> JournalDirectory() {
    // The wide value: the ANSI code page cannot spell every user's name.
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", nullptr, 0);
    if (size <= 1) return std::nullopt;
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", value.data(), size);
    if (length == 0 || length >= size) return std::nullopt;
    value.resize(length);
    // Only a full path: a drive and its root, or a share.
    const bool full = (value.size() >= 3 && value[1] == L':' && (value[2] == L'\\' || value[2] == L'/')) ||
                      (value.size() >= 2 && value[0] == L'\\' && value[1] == L'\\');
    if (!full) return std::nullopt;
    return rtl::JoinPath(rtl::ExcludeTrailingPathDelimiter(rtl::Narrow(value)), "zorvant");
}

int MakeJournalDirectory(const rtl::Path& directory) {
    const std::optional<std::wstring> wide = rtl::WideFilePath(directory);
    if (!wide) return ERROR_INVALID_NAME;
    if (CreateDirectoryW(wide->c_str(), nullptr)) return 0;
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        // Its parent first, then the directory once more.
        const rtl::Path parent = rtl::ExcludeTrailingPathDelimiter(
            directory.substr(0, directory.size() - rtl::ExtractEntryName(directory).size()));
        if (parent.empty() || parent == directory) return static_cast<int>(error);
        if (const int made = MakeJournalDirectory(parent); made != 0) return made;
        if (CreateDirectoryW(wide->c_str(), nullptr)) return 0;
        error = GetLastError();
    }
    if (error != ERROR_ALREADY_EXISTS) return static_cast<int>(error);
    const DWORD attributes = GetFileAttributesW(wide->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_DIRECTORY;
}

std::string RunJournalStem() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[48];
    std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u-%lu", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, static_cast<unsigned long>(GetCurrentProcessId()));
    return text;
}

} // namespace journal
