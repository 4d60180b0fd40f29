// A group of moves to another filesystem whose sync fails, run under strace: the failure names a file of that directory.
#include "rtl/ResStrings.h"
#include "tests/support/TempTree.h"
#include "tests/support/Traced.h"

#include <gtest/gtest.h>

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TracedProgram;
using testsupport::WriteFile;

class TracedGroup : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        if (HasFatalFailure()) return;
        const std::string why = testsupport::WhyNoTracing();
        if (!why.empty()) GTEST_SKIP() << why;
        std::string other;
        src_ = testsupport::MakeDirectoryOnOtherFilesystem(Root(), other);
        if (!other.empty()) GTEST_SKIP() << other;
        ASSERT_FALSE(src_.empty());
    }
    void TearDown() override {
        if (!src_.empty()) testsupport::RemoveTree(src_);
        TempDirTest::TearDown();
    }
    rtl::Path Src(const rtl::Path& name) const { return src_ + "/" + name; }

    rtl::Path src_;
};

TEST_F(TracedGroup, AFailedSyncOfADirectoryNamesAFileOfThatVeryDirectory) {
    // "b" is a prefix of "bc": only a file whose copy lies in b itself may name b's failure.
    testsupport::MakeDir(At("b"));
    testsupport::MakeDir(At("bc"));
    WriteFile(Src("x"), "X");
    WriteFile(Src("y"), "Y");
    // The group syncs its directories in the order first used: bc, then b, whose fsync fails.
    TracedProgram run({"-e", "trace=fsync", "-e", "inject=fsync:error=EIO:when=2"},
                      {ZORVANT_MOVE_GROUP_HELPER, Src("x"), At("bc/x"), Src("y"), At("b/y")});
    EXPECT_EQ(run.Wait(), 1) << run.Output() << run.Log();
    EXPECT_EQ(run.Output(), rtl::FormatPath(rtl::LoadStr(rtl::SFCreateError), At("b/y")) + "\n") << run.Log();
    // Not durable: both sources stay beside their copies, a duplicate and never a loss.
    EXPECT_EQ(ReadFile(Src("x")), "X");
    EXPECT_EQ(ReadFile(Src("y")), "Y");
    EXPECT_TRUE(Exists(At("b/y")));
}

} // namespace
