// The walk over drive roots under the real Win32 search: a root as source and as destination.
#include "Win32Tree.h"
#include "WalkRecorder.h"
#include "rtl/FileServices.h"
#include "walk/Walk.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using wintest::FileBytes;
using wintest::Names;
using wintest::Recorder;

// The scratch drive letters that tools/test-windows maps to empty directories of the build tree; a
// walk over a drive root empties it, so only a drive named for this is ever used.
class DriveRoot : public wintest::ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        const char* source = std::getenv("ZORVANT_WIN32_SOURCE_ROOT");
        const char* destination = std::getenv("ZORVANT_WIN32_DESTINATION_ROOT");
        if (!source || !destination) GTEST_SKIP() << "no scratch drives (ZORVANT_WIN32_SOURCE_ROOT/_DESTINATION_ROOT)";
        sourceRoot_ = source;
        destinationRoot_ = destination;
        ASSERT_TRUE(Names(rtl::ExcludeTrailingPathDelimiter(sourceRoot_)).empty())
            << "scratch drive not empty: " << sourceRoot_;
        ASSERT_TRUE(Names(rtl::ExcludeTrailingPathDelimiter(destinationRoot_)).empty())
            << "scratch drive not empty: " << destinationRoot_;
    }
    void TearDown() override {
        if (!sourceRoot_.empty()) wintest::EmptyDirectory(rtl::ExcludeTrailingPathDelimiter(sourceRoot_));
        if (!destinationRoot_.empty()) wintest::EmptyDirectory(rtl::ExcludeTrailingPathDelimiter(destinationRoot_));
        ScratchDir::TearDown();
    }
    rtl::Path sourceRoot_; // "X:\" with its separator, as a directory text has it
    rtl::Path destinationRoot_;
};

TEST_F(DriveRoot, RootAsSourceIsSearchedAsDriveColonStarDotStar) {
    const rtl::Path drive = rtl::ExcludeTrailingPathDelimiter(sourceRoot_); // "X:"
    ASSERT_TRUE(wintest::PutFile(drive + "\\top.txt", "top"));
    ASSERT_TRUE(CreateDirectoryA((drive + "\\d").c_str(), nullptr));
    ASSERT_TRUE(wintest::PutFile(drive + "\\d\\deep.txt", "deep"));
    const rtl::Path destination = Dir("out");
    Recorder recorder;
    walk::checkf(sourceRoot_, walk::FixedDestination(destination), &recorder);
    // One separator after the drive colon in every source path; the search order is the platform's.
    std::sort(recorder.sources.begin(), recorder.sources.end());
    EXPECT_EQ(recorder.sources, (std::vector<rtl::Path>{drive + "\\d\\deep.txt", drive + "\\top.txt"}));
    EXPECT_EQ(Names(destination), (std::vector<std::string>{"deep.txt", "top.txt"}));
    EXPECT_EQ(Names(drive), std::vector<std::string>{"d"});
}

TEST_F(DriveRoot, RootAsDestinationReceivesFilesUnderTheirOwnNames) {
    // The walk builds "Y:\\name"; the relocation's full path reduces it to "Y:\name".
    const rtl::Path source = Dir("src");
    File("src\\one.txt", "1");
    Dir("src\\d");
    File("src\\d\\two.txt", "2");
    walk::checkf(source, walk::FixedDestination(destinationRoot_));
    const rtl::Path drive = rtl::ExcludeTrailingPathDelimiter(destinationRoot_);
    EXPECT_EQ(Names(drive), (std::vector<std::string>{"one.txt", "two.txt"}));
    EXPECT_EQ(FileBytes(drive + "\\two.txt"), "2");
}

TEST_F(DriveRoot, EmptyRootAsSourceChangesNothing) {
    const rtl::Path destination = Dir("out");
    Recorder recorder;
    walk::checkf(sourceRoot_, walk::FixedDestination(destination), &recorder);
    EXPECT_TRUE(recorder.sources.empty());
    EXPECT_TRUE(Names(destination).empty());
}

} // namespace
