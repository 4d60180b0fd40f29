// The walk over the real Win32 search: "." and "..", and Shift-JIS names with a 0x5C trail byte.
#include "Win32Tree.h"
#include "WalkRecorder.h"
#include "rtl/Exception.h"
#include "rtl/FileServices.h"
#include "walk/Walk.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

using wintest::FileBytes;
using wintest::Names;
using wintest::Recorder;

class Win32Walk : public wintest::ScratchDir {};

TEST_F(Win32Walk, DirectoryWithOnlyDotAndDotDotHandsNothingOn) {
    const rtl::Path source = Dir("empty");
    const rtl::Path destination = Dir("out");
    Recorder recorder;
    walk::checkf(source, walk::FixedDestination(destination), &recorder);
    EXPECT_TRUE(recorder.sources.empty());
    EXPECT_TRUE(Names(destination).empty());
}

TEST_F(Win32Walk, DotAndDotDotAreSkippedBesideRealEntries) {
    const rtl::Path source = Dir("src");
    File("src\\a.txt", "a");
    Dir("src\\d");
    File("src\\d\\b.txt", "b");
    const rtl::Path destination = Dir("out");
    Recorder recorder;
    walk::checkf(source, walk::FixedDestination(destination), &recorder);
    EXPECT_EQ(recorder.sources.size(), 2u);
    EXPECT_EQ(Names(destination), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_EQ(Names(source), std::vector<std::string>{"d"});
    EXPECT_TRUE(Names(source + "\\d").empty());
}

TEST_F(Win32Walk, ShiftJisNamesWithTrailByte5CAreMovedIntact) {
    if (!wintest::ShiftJisCodePage()) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
    // The source directory text itself ends in the trail byte 0x5C of 表: trimming it as a separator
    // would search "...\x95\*.*" and move nothing.
    const std::string hyo = "\x95\x5c", so = "\x83\x5c", nou = "\x94\x5c", yo = "\x97\x5c";
    const rtl::Path source = Dir(hyo);
    File(hyo + "\\" + hyo + ".txt", "first");
    Dir(hyo + "\\" + so);
    File(hyo + "\\" + so + "\\" + nou + so, "second");
    const rtl::Path destination = Dir(yo);
    walk::checkf(source, walk::FixedDestination(destination));
    EXPECT_EQ(Names(destination), (std::vector<std::string>{nou + so, hyo + ".txt"}));
    EXPECT_EQ(FileBytes(destination + "\\" + hyo + ".txt"), "first");
    EXPECT_EQ(FileBytes(destination + "\\" + nou + so), "second");
    EXPECT_EQ(Names(source), std::vector<std::string>{so});
    EXPECT_TRUE(Names(source + "\\" + so).empty());
}

// Trees deeper than the ANSI calls reach (MAX_PATH, 260 with the terminator), built through the
// wide calls and the "\\?\" prefix that lift the limit.
class DeepTree : public wintest::ScratchDir {
protected:
    static std::wstring Wide(const rtl::Path& path) {
        return L"\\\\?\\" + std::wstring(path.begin(), path.end()); // ASCII paths only
    }
    // A name that makes parent + "\\" + name exactly length characters long.
    static std::string NameFor(const rtl::Path& parent, std::size_t length, char fill) {
        return std::string(length - parent.size() - 1, fill);
    }
    void SetUp() override {
        ScratchDir::SetUp();
        if (HasFatalFailure()) return;
        source_ = Dir("src");
        destination_ = Dir("out");
    }
    // Each made entry is remembered for the clean-up, even one whose making failed.
    void DeepDir(const rtl::Path& path) {
        deep_.push_back(path);
        ASSERT_TRUE(CreateDirectoryW(Wide(path).c_str(), nullptr)) << path.size();
    }
    void DeepFile(const rtl::Path& path) {
        deep_.push_back(path);
        HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path.size();
        CloseHandle(h);
    }
    bool DeepExists(const rtl::Path& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }
    void TearDown() override {
        // The ANSI clean-up cannot reach these entries: remove them through the wide calls first.
        for (auto it = deep_.rbegin(); it != deep_.rend(); ++it) {
            if (!DeleteFileW(Wide(*it).c_str())) RemoveDirectoryW(Wide(*it).c_str());
        }
        ScratchDir::TearDown();
    }
    rtl::Path source_;
    rtl::Path destination_;
    std::vector<rtl::Path> deep_; // made here, removed in reverse order
};

TEST_F(DeepTree, DirectoryWhosePatternIsTooLongIsPassedOverAsEmpty) {
    // 257 characters: its attributes can be read (exactly 16), but "\\*.*" makes the pattern 261.
    const rtl::Path deep = source_ + "\\" + NameFor(source_, 257, 'd');
    DeepDir(deep);
    const rtl::Path file = deep + "\\f";
    DeepFile(file);
    ASSERT_EQ(rtl::GetEntryAttributes(deep), rtl::faDirectory);
    walk::checkf(source_, walk::FixedDestination(destination_));
    EXPECT_TRUE(DeepExists(file));
    EXPECT_TRUE(Names(destination_).empty());
}

TEST_F(DeepTree, EntryWhosePathIsTooLongEndsTheRunWithEFCantMove) {
    const rtl::Path middle = source_ + "\\" + NameFor(source_, 200, 'm');
    DeepDir(middle);
    // 265 characters: listed by its parent's search, but its attribute word cannot be read (all
    // ones), so it is handed on like a file, the rename cannot reach it and it counts as read-only.
    const rtl::Path file = middle + "\\" + NameFor(middle, 265, 'f');
    DeepFile(file);
    try {
        walk::checkf(source_, walk::FixedDestination(destination_));
        FAIL() << "no error raised";
    } catch (const rtl::Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot quentarix " + file);
    }
    EXPECT_TRUE(DeepExists(file));
    EXPECT_TRUE(Names(destination_).empty());
}

} // namespace
