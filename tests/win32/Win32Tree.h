// The Windows-only tests' scratch directory over the test support's, with files written and read back
// through the wide Win32 calls, paths in UTF-8 as the engine takes them.
#pragma once

#include "rtl/FileServices.h"
#include "rtl/WideText.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace wintest {

/// The UTF-8 path as the wide calls take it, long paths in the long form; empty when it cannot be given.
inline std::wstring Wide(const rtl::Path& path) {
    return rtl::WideFilePath(path).value_or(std::wstring());
}

/// Writes the bytes to a new or existing file; false when it cannot.
inline bool PutFile(const rtl::Path& path, const std::string& bytes) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

/// The whole content of a file; nothing when it cannot be opened.
inline std::optional<std::string> FileBytes(const rtl::Path& path) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    DWORD n = 0;
    while (ReadFile(h, chunk, sizeof chunk, &n, nullptr) && n > 0) bytes.append(chunk, n);
    CloseHandle(h);
    return bytes;
}

/// The names a directory lists, "." and ".." left out, sorted by bytes.
inline std::vector<std::string> Names(const rtl::Path& directory) {
    return testsupport::ListNames(directory);
}

/// Removes everything beneath the directory (read-only bits cleared first; links removed, not followed).
inline void EmptyDirectory(const rtl::Path& directory) {
    for (const rtl::Path& name : testsupport::ListNames(directory)) testsupport::RemoveTree(directory + "\\" + name);
}

/// The test support's fresh, empty directory per test, with helpers that fill it.
class ScratchDir : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        root_ = Root();
    }

    /// Makes a directory beneath the scratch directory and returns its path.
    rtl::Path Dir(const std::string& relative) const {
        const rtl::Path path = At(relative);
        EXPECT_TRUE(CreateDirectoryW(Wide(path).c_str(), nullptr)) << path;
        return path;
    }

    /// Makes a file with the bytes beneath the scratch directory and returns its path.
    rtl::Path File(const std::string& relative, const std::string& bytes) const {
        const rtl::Path path = At(relative);
        EXPECT_TRUE(PutFile(path, bytes)) << path;
        return path;
    }

    /// Root(), for the tests that name it often.
    rtl::Path root_;
};

/// True when the ANSI code page is Shift-JIS, which the double-byte cases need.
inline bool ShiftJisCodePage() {
    return GetACP() == 932;
}

} // namespace wintest
