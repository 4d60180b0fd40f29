// RelocateFile on POSIX: failed writes, special files, raw-byte names, a root as destination, two filesystems.
#include "FmxUtils/FmxUtils.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <climits>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testsupport::ErrorOf;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::RunGuarded;
using testsupport::WriteFile;

// Each test builds a small tree under the fixture's directory, provokes one failure or odd path,
// then compares the error text and the files left behind. Steps that alter the whole process or
// might block run inside RunGuarded, whose body reports by number: 0 for the expected error, 1 for
// another one, 3 where the preparation itself failed. The file checks follow outside it, free of
// the limit or root set within.
class FmxUtilsPosix : public testsupport::TempDirTest {};

TEST_F(FmxUtilsPosix, AFailedWriteRemovesThePartialCopyAndKeepsTheSource) {
    // Five times the limit set below, so the copy is cut off partway with some bytes already
    // written.
    const std::string bytes = testsupport::PatternBytes(100000);
    WriteFile(At("source"), bytes);
    testsupport::MakeDir(At("out"));
    const rtl::Path copy = At("out/source");
    // A file-size limit makes write(2) fail with EFBIG after 20000 bytes, once SIGXFSZ is ignored.
    const int status = RunGuarded([&] {
        // The default action of SIGXFSZ ends the process, and then no error would ever be raised
        // to compare.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{20000, 20000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        const std::string error = ErrorOf([&] { FmxUtils::CopyFileData(At("source"), At("out")); });
        // The message names the file being made, out/source, not the directory that was passed as
        // destination.
        return error == "EFCreateError: ﾌｧｲﾙ " + copy + " を作成できません" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(Exists(copy));
    EXPECT_EQ(ReadFile(At("source")), bytes);
}

TEST_F(FmxUtilsPosix, AFifoSourceEndsWithAnOpenErrorWithoutWaiting) {
    testsupport::MakeDir(At("dst"));
    // The taken name is what forces the copy: with dst/fifo free, a plain rename would move the
    // FIFO without opening it.
    WriteFile(At("dst/fifo"), "taken");
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0644), 0);
    const rtl::Path fifo = At("fifo");
    const rtl::Path destination = At("dst/fifo");
    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here,
    // so the call needs the guard's time limit.
    const int status = RunGuarded([&] {
        const std::string error = ErrorOf([&] { FmxUtils::RelocateFile(fifo, destination); });
        // An open error, although the destination is taken too: the source is opened before the
        // destination is created.
        return error == "EFOpenError: ﾌｧｲﾙ " + fifo + " は開けません" ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "128 + SIGALRM means the copy waited on the FIFO";
    EXPECT_EQ(ReadFile(destination), "taken");
}

TEST_F(FmxUtilsPosix, NamesThatAreNotUtf8AreKeptByteForByte) {
    // 0xff and 0xfe occur nowhere in UTF-8, and 0x80 has no lead byte here. The last escape ends
    // at "n" because that is no hex digit; a letter from a to f would be read as part of it.
    const rtl::Path name = "\xff\xfe\x80name";
    testsupport::MakeDir(At("dst"));
    testsupport::MakeDir(At("dst/" + name));
    WriteFile(At(name), "bytes");
    // The directory of that name is taken as the destination directory: the copy lands inside it.
    FmxUtils::RelocateFile(At(name), At("dst/" + name));
    EXPECT_EQ(ReadFile(At("dst/" + name + "/" + name)), "bytes");
    // The first call copied and left the source in place, so the same call can be repeated; now
    // its own earlier copy occupies the name.
    EXPECT_EQ(ErrorOf([&] { FmxUtils::RelocateFile(At(name), At("dst/" + name)); }),
              "EFCreateError: ﾌｧｲﾙ " + At("dst/" + name + "/" + name) + " を作成できません");
}

TEST_F(FmxUtilsPosix, ADestinationTooLongToExpandCannotBeCreated) {
    WriteFile(At("f"), "x");
    // The slash makes this PATH_MAX + 1 bytes, 4097 where PATH_MAX is 4096. The error must still
    // quote the path as it was given.
    const rtl::Path tooLong = "/" + std::string(PATH_MAX, 'a');
    EXPECT_EQ(ErrorOf([&] { FmxUtils::RelocateFile(At("f"), tooLong); }),
              "EFCreateError: ﾌｧｲﾙ " + tooLong + " を作成できません");
    EXPECT_EQ(ReadFile(At("f")), "x");
}

TEST_F(FmxUtilsPosix, ARootDestinationWithTwoSeparatorsIsUsedInItsNormalForm) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make the test directory the root (chroot)";
    WriteFile(At("f"), "moved");
    WriteFile(At("g"), "new");
    WriteFile(At("taken"), "old");
    testsupport::MakeDir(At("src"));
    ASSERT_EQ(rename(At("g").c_str(), At("src/taken").c_str()), 0);
    const int status = RunGuarded([&] {
        // chroot leaves the current directory where it was, so chdir has to follow for the process
        // to be inside the new root.
        if (chroot(Root().c_str()) != 0 || chdir("/") != 0) return 3;
        FmxUtils::RelocateFile("/f", "//moved-f");
        const std::string error = ErrorOf([] { FmxUtils::RelocateFile("/src/taken", "//taken"); });
        // Given as //taken but reported as /taken: the doubled separator is reduced before the
        // path reaches the message.
        return error == "EFCreateError: ﾌｧｲﾙ /taken を作成できません" ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(At("moved-f")), "moved");
    EXPECT_EQ(ReadFile(At("taken")), "old");
    EXPECT_EQ(ReadFile(At("src/taken")), "new");
}

// The source on another filesystem than the destination, or a skip where the machine has only one.
class FmxUtilsAcrossFilesystems : public testsupport::CrossFilesystemTest {};

// A rename cannot cross filesystems, so the move becomes a copy followed by removal of the source.
// The overload without a group does both before it returns.
TEST_F(FmxUtilsAcrossFilesystems, RelocateFileWithoutAGroupCompletesItsOwnMove) {
    WriteFile(Other("f"), "bytes");
    FmxUtils::RelocateFile(Other("f"), At("f"));
    EXPECT_FALSE(Exists(Other("f")));
    EXPECT_EQ(ReadFile(At("f")), "bytes");

    // With the caller's group the source goes only when the caller completes it.
    WriteFile(Other("g"), "more");
    // Carries the sources still to be removed from RelocateFile to CompleteMoves; until the second
    // call, both files exist.
    rtl::MoveGroup group;
    FmxUtils::RelocateFile(Other("g"), At("g"), group);
    EXPECT_TRUE(Exists(Other("g")));
    FmxUtils::CompleteMoves(group);
    EXPECT_FALSE(Exists(Other("g")));
    EXPECT_EQ(ReadFile(At("g")), "more");
}

TEST_F(FmxUtilsAcrossFilesystems, ASourceThatChangedAfterItsCopyStaysAndCannotBeMoved) {
    WriteFile(Other("f"), "first");
    rtl::MoveGroup group;
    FmxUtils::RelocateFile(Other("f"), At("f"), group);
    // The edit also changes the length, from 5 bytes to 13, so the two states differ in more than
    // their file times.
    WriteFile(Other("f"), "first, edited");
    EXPECT_EQ(ErrorOf([&] { FmxUtils::CompleteMoves(group); }), "EFCantMove: Cannot quentarix " + Other("f"));
    EXPECT_EQ(ReadFile(Other("f")), "first, edited");
}

} // namespace
