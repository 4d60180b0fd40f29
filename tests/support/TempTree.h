// Test support: a fresh temporary directory per test and small helpers to build and read trees in it.
#pragma once

#include "rtl/Exception.h"
#include "rtl/FileServices.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testsupport {

/// The path a + separator + b, with the platform's separator.
rtl::Path Join(const rtl::Path& a, const rtl::Path& b);

/// Writes the bytes to a new or emptied file at path; fails the test when it cannot.
void WriteFile(const rtl::Path& path, const std::string& bytes);

/// The bytes of the file at path; "<missing>" when it cannot be read.
std::string ReadFile(const rtl::Path& path);

/// Bytes 0..count-1 of a fixed pattern that no chunk boundary can hide (not periodic in 8192).
std::string PatternBytes(std::size_t count);

/// Creates the directory (its parent must exist); fails the test when it cannot.
void MakeDir(const rtl::Path& path);

/// True when anything stands at the path (a dangling link included).
bool Exists(const rtl::Path& path);

/// The names in the directory, "." and ".." left out, sorted by bytes.
std::vector<rtl::Path> ListNames(const rtl::Path& directory);

/// Makes the file or directory read-only (or writable again) in the platform's way.
void SetReadOnly(const rtl::Path& path, bool readOnly);

/// The class and message of the error the call raised: "EFCantMove: ..." style; "none" without one.
std::string ErrorOf(const std::function<void()>& call);

/// Runs body in a child process that is killed after seconds; its exit status, or 128 + the
/// signal that ended it (SIGALRM when it hung). Where there are no child processes, runs it here.
int RunGuarded(const std::function<int()>& body, unsigned seconds = 20);

/// A unique empty directory made for each test and removed with everything in it afterwards.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    /// The test's directory in directory-text form (absolute, no trailing separator).
    const rtl::Path& Root() const { return root_; }
    /// Root() + separator + name.
    rtl::Path At(const rtl::Path& name) const { return Join(root_, name); }

private:
    rtl::Path root_;
};

/// A unique directory on another filesystem than near's, for one test, removed with everything in it
/// when the holder ends. Path() is empty when there is none, and Why() then says why (a failure to
/// make it where there is one fails the test instead).
class OtherFilesystemDirectory {
public:
    explicit OtherFilesystemDirectory(const rtl::Path& near);
    ~OtherFilesystemDirectory();
    OtherFilesystemDirectory(const OtherFilesystemDirectory&) = delete;
    OtherFilesystemDirectory& operator=(const OtherFilesystemDirectory&) = delete;

    /// The directory (absolute, no trailing separator); empty when there is none.
    const rtl::Path& Path() const { return path_; }
    /// Why there is none; empty otherwise.
    const std::string& Why() const { return why_; }

private:
    rtl::Path path_;
    std::string why_;
};

/// TempDirTest with a second unique directory on another filesystem than the first, removed likewise;
/// the test is skipped where the machine offers no second filesystem.
class CrossFilesystemTest : public TempDirTest {
protected:
    void SetUp() override;
    void TearDown() override;

    /// The directory on the other filesystem (absolute, no trailing separator).
    const rtl::Path& OtherRoot() const { return other_->Path(); }
    /// OtherRoot() + separator + name.
    rtl::Path Other(const rtl::Path& name) const { return Join(other_->Path(), name); }

private:
    std::unique_ptr<OtherFilesystemDirectory> other_;
};

/// Makes a unique new directory under the system's temporary area (or under base when given).
rtl::Path MakeUniqueDirectory(const rtl::Path& base = {});

/// Makes a unique new directory on another filesystem than near's; empty when it cannot, with the
/// reason in why when the machine has no such filesystem (why stays empty when making it failed).
rtl::Path MakeDirectoryOnOtherFilesystem(const rtl::Path& near, std::string& why);

/// Removes the tree at path, making its directories writable first; nothing when it is absent.
void RemoveTree(const rtl::Path& path);

} // namespace testsupport
