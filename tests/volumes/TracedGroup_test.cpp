// Runs held or failed under strace: a group whose sync fails, and a source directory swapped for a link mid-walk.
#include "rtl/ResStrings.h"
#include "tests/support/TempTree.h"
#include "tests/support/Traced.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::TracedProgram;
using testsupport::WriteFile;

// The sources on another filesystem than the destinations, so that every move copies.
class TracedGroup : public testsupport::CrossFilesystemTest {
protected:
    void SetUp() override {
        CrossFilesystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string why = testsupport::WhyNoTracing();
        if (!why.empty()) GTEST_SKIP() << why;
    }
    rtl::Path Src(const rtl::Path& name) const { return Other(name); }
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

TEST(TracedWalk, ADirectorySwappedForALinkWhileTheCommandLineIsInsideItLeadsNowhereOutside) {
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    const rtl::Path root = testsupport::MakeUniqueDirectory();
    ASSERT_FALSE(root.empty());
    struct Remover {
        rtl::Path path;
        ~Remover() { testsupport::RemoveTree(path); }
    } remover{root};
    for (const char* dir : {"src", "src/sub", "outside", "dst"}) testsupport::MakeDir(root + "/" + dir);
    for (const char* name : {"a", "b", "c", "d"}) {
        WriteFile(root + "/src/sub/" + name, std::string("in ") + name);
        WriteFile(root + "/outside/" + name, std::string("outside ") + name);
    }
    // Held at its first rename, which is inside sub: the walk has opened sub and listed from it.
    TracedProgram run({"-e", "trace=renameat2", "-e", "inject=renameat2:delay_enter=2s:when=1"},
                      {ZORVANT_FLATTEN, root + "/src", root + "/dst"});
    TracedProgram::Stop stop;
    ASSERT_TRUE(run.WaitForStop([](const TracedProgram::Stop& s) { return s.number == SYS_renameat2; }, stop))
        << "never held at its first rename";
    ASSERT_EQ(rename((root + "/src/sub").c_str(), (root + "/src/sub.old").c_str()), 0);
    ASSERT_EQ(symlink((root + "/outside").c_str(), (root + "/src/sub").c_str()), 0);
    EXPECT_EQ(run.Wait(), 0) << run.Output() << run.Log();
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_EQ(ReadFile(root + "/outside/" + name), std::string("outside ") + name);
        EXPECT_EQ(ReadFile(root + "/dst/" + name), std::string("in ") + name);
    }
}

} // namespace
