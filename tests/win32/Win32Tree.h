// A scratch directory for the Windows-only tests, built and read back through the ANSI Win32 calls.
#pragma once

#include "rtl/FileServices.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace wintest {

/// Writes the bytes to a new or existing file; false when it cannot.
inline bool PutFile(const rtl::Path& path, const std::string& bytes) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

/// The whole content of a file; nothing when it cannot be opened.
inline std::optional<std::string> FileBytes(const rtl::Path& path) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0) bytes.append(chunk, n);
    CloseHandle(h);
    return bytes;
}

/// The names a directory lists, "." and ".." left out, in the order the system gives them sorted.
inline std::vector<std::string> Names(const rtl::Path& directory) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((directory + "\\*").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = data.cFileName;
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(h, &data));
    FindClose(h);
    std::sort(names.begin(), names.end());
    return names;
}

/// Removes everything beneath the directory (read-only bits cleared first; links removed, not followed).
inline void EmptyDirectory(const rtl::Path& directory) {
    for (const std::string& name : Names(directory)) {
        const rtl::Path path = directory + "\\" + name;
        const DWORD attr = GetFileAttributesA(path.c_str());
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY)) {
            if (!(attr & FILE_ATTRIBUTE_REPARSE_POINT)) EmptyDirectory(path);
            RemoveDirectoryA(path.c_str());
        } else {
            DeleteFileA(path.c_str());
        }
    }
}

/// A fresh, empty directory under the temporary directory, removed with its content afterwards.
class ScratchDir : public ::testing::Test {
protected:
    void SetUp() override {
        char temp[MAX_PATH];
        ASSERT_NE(GetTempPathA(MAX_PATH, temp), 0u);
        static unsigned counter = 0;
        root_ = rtl::ExcludeTrailingPathDelimiter(temp) + "\\zorvant-" + std::to_string(GetCurrentProcessId()) +
                "-" + std::to_string(++counter);
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr)) << root_;
    }

    void TearDown() override {
        EmptyDirectory(root_);
        RemoveDirectoryA(root_.c_str());
    }

    /// The path of a name (or relative path with "\\") beneath the scratch directory.
    rtl::Path At(const std::string& relative) const { return root_ + "\\" + relative; }

    /// Makes a directory beneath the scratch directory and returns its path.
    rtl::Path Dir(const std::string& relative) const {
        const rtl::Path path = At(relative);
        EXPECT_TRUE(CreateDirectoryA(path.c_str(), nullptr)) << path;
        return path;
    }

    /// Makes a file with the bytes beneath the scratch directory and returns its path.
    rtl::Path File(const std::string& relative, const std::string& bytes) const {
        const rtl::Path path = At(relative);
        EXPECT_TRUE(PutFile(path, bytes)) << path;
        return path;
    }

    rtl::Path root_;
};

/// True when the ANSI code page is Shift-JIS, which the double-byte cases need.
inline bool ShiftJisCodePage() {
    return GetACP() == 932;
}

} // namespace wintest
