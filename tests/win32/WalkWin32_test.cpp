// The walk over the real Win32 search: "." and "..", names in any script, trees deeper than MAX_PATH.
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

TEST_F(Win32Walk, KanjiNamesWhoseShiftJisFormEndsIn5CAreMovedIntact) {
    // 表, ソ, 能 and 予 end in the byte 0x5C in Shift-JIS; in UTF-8 they hold no such byte, and the source
    // directory text ending in one must not be cut as if it were a separator. Whatever the code page.
    const std::string hyo = "表", so = "ソ", nou = "能", yo = "予";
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

// Trees deeper than the calls reach without the long form (MAX_PATH, 260 with the terminator), built
// here through the "\\?\" prefix directly.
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
        HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << path.size();
        CloseHandle(h);
    }
    bool DeepExists(const rtl::Path& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }
    void TearDown() override {
        // Removed here, deepest first, without relying on what is under test.
        for (auto it = deep_.rbegin(); it != deep_.rend(); ++it) {
            if (!DeleteFileW(Wide(*it).c_str())) RemoveDirectoryW(Wide(*it).c_str());
        }
        ScratchDir::TearDown();
    }
    rtl::Path source_;
    rtl::Path destination_;
    std::vector<rtl::Path> deep_; // made here, removed in reverse order
};

// Each tree holds one file, at the path the case builds beneath the source; the walk reaches it and
// moves it, as on Linux.
struct DeepCase {
    const char* label;
    std::vector<std::size_t> lengths; // the full length of each level's path in turn, the file's last
    std::size_t levels = 0;           // else: this many levels of names of nameLength characters
    std::size_t nameLength = 0;
};

class DeepTreeWalk : public DeepTree, public ::testing::WithParamInterface<DeepCase> {};

TEST_P(DeepTreeWalk, IsWalkedToTheBottomAndItsFileMoved) {
    rtl::Path path = source_;
    std::vector<std::size_t> lengths = GetParam().lengths;
    for (std::size_t level = 0; level < GetParam().levels; ++level) {
        lengths.push_back((lengths.empty() ? path.size() : lengths.back()) + 1 + GetParam().nameLength);
    }
    if (GetParam().levels != 0) lengths.push_back(lengths.back() + 6);
    for (std::size_t level = 0; level + 1 < lengths.size(); ++level) {
        path += "\\" + NameFor(path, lengths[level], static_cast<char>('a' + level));
        DeepDir(path);
    }
    const std::string name = NameFor(path, lengths.back(), 'f');
    const rtl::Path file = path + "\\" + name;
    DeepFile(file);
    walk::checkf(source_, walk::FixedDestination(destination_));
    EXPECT_FALSE(DeepExists(file));
    EXPECT_EQ(Names(destination_), std::vector<std::string>{name});
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Win32, DeepTreeWalk,
    ::testing::Values(
        // 257 characters: its attributes could always be read, but "\\*.*" makes the pattern 261.
        DeepCase{"PatternPastMaxPath", {257, 259}},
        // 265 characters: listed by its parent's search, its own path past the limit.
        DeepCase{"FilePastMaxPath", {200, 265}},
        DeepCase{"TwelveLevelsOf24Characters", {}, 12, 24}),
    [](const ::testing::TestParamInfo<DeepCase>& row) { return std::string(row.param.label); });
// clang-format on

} // namespace
