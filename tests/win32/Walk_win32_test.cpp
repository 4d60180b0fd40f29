// The walk over the real Win32 search: "." and "..", and Shift-JIS names with a 0x5C trail byte.
#include "Win32Tree.h"
#include "rtl/FileServices.h"
#include "walk/Walk.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace {

using wintest::FileBytes;
using wintest::Names;

// Records every entry the walk hands on.
class Recorder final : public walk::WalkObserver {
public:
    void Relocating(const rtl::Path& source) override { sources.push_back(source); }
    std::vector<rtl::Path> sources;
};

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

} // namespace
