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

std::string RunJournalStem() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char text[48];
    std::snprintf(text, sizeof text, "%04u%02u%02u-%02u%02u%02u-%lu", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond, static_cast<unsigned long>(GetCurrentProcessId()));
    return text;
}

} // namespace journal
