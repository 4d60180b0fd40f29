// Runs the real zorvant-flatten on real trees: exit statuses, the error texts, the moved bytes, the terminal line.
#include "tests/support/FlattenRun.h"

#include <sys/syscall.h>

#include <regex>
#include <set>
#include <sstream>

namespace {

using namespace clitest;

TEST_F(FlattenTest, MovesEveryFileBeneathSourceIntoDestination) {
    MakeDir(src_ + "/d1");
    MakeDir(src_ + "/d1/d2");
    MakeDir(src_ + "/empty");
    WriteFile(src_ + "/top.txt", "top\n");
    WriteFile(src_ + "/.hidden", "dot file");
    WriteFile(src_ + "/d1/middle.bin", Bytes("\0\1\2\3", 4));
    WriteFile(src_ + "/d1/d2/deep", Bytes(100000, 'x'));
    WriteFile(dst_ + "/already", "stays");

    const Outcome run = RunFlatten(root_, {src_, dst_});

    EXPECT_EQ(run.status, 0);
    // Not a terminal: no progress line, only the summary.
    EXPECT_EQ(BeforeSummary(run.err), "");
    EXPECT_EQ(SummaryLine(run.err),
              "zorvant-flatten: moved 4 entries, copied 0 B across filesystems, passed over 0 directories, in # s\n");
    EXPECT_EQ(run.out, "");
    const std::map<Bytes, Bytes> moved{{"/top.txt", "top\n"},
                                       {"/.hidden", "dot file"},
                                       {"/middle.bin", Bytes("\0\1\2\3", 4)},
                                       {"/deep", Bytes(100000, 'x')},
                                       {"/already", "stays"}};
    EXPECT_EQ(Snapshot(dst_), moved);
    // The walked directories stay behind, emptied; none is recreated in the destination.
    const std::map<Bytes, Bytes> left{{"/d1", "<dir>"}, {"/d1/d2", "<dir>"}, {"/empty", "<dir>"}};
    EXPECT_EQ(Snapshot(src_), left);
}

TEST_F(FlattenTest, MovesNamesThatAreNotUtf8ByteForByte) {
    // Latin-1, a stray byte, Shift-JIS whose second byte is the backslash byte, and a newline.
    const std::vector<Bytes> names{"caf\xE9.txt", "\xFF\xFE", "\x83\x5C\x83\x74\x83\x67", "line\nbreak"};
    MakeDir(src_ + "/\xE9t\xE9");
    std::map<Bytes, Bytes> expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        WriteFile(src_ + (i % 2 ? "/" : "/\xE9t\xE9/") + names[i], "content " + std::to_string(i));
        expected["/" + names[i]] = "content " + std::to_string(i);
    }

    const Outcome run = RunFlatten(root_, {src_, dst_});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Snapshot(dst_), expected);
}

TEST_F(FlattenTest, MovesAcrossFilesystemsAndRemovesEverySource) {
    // A memory filesystem as the source (a camera card's place), the test's directory as destination.
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes& other = scratch.Path();
    MakeDir(other + "/sub");
    std::map<Bytes, Bytes> expected;
    for (int i = 0; i < 300; ++i) {
        const Bytes name = "file" + std::to_string(i);
        const Bytes content(static_cast<std::size_t>(i) * 97, static_cast<char>('a' + i % 26));
        WriteFile(other + (i % 2 ? "/sub/" : "/") + name, content);
        expected["/" + name] = content;
    }

    const Outcome run = RunFlatten(root_, {other, dst_});
    const std::map<Bytes, Bytes> left = Snapshot(other);

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(BeforeSummary(run.err), "");
    EXPECT_EQ(Snapshot(dst_), expected);
    EXPECT_EQ(left, (std::map<Bytes, Bytes>{{"/sub", "<dir>"}}));
}

TEST_F(FlattenTest, TakesRelativeUnnormalisedAndLinkedArguments) {
    MakeDir(src_ + "/sub");
    WriteFile(src_ + "/sub/a", "a");
    ASSERT_EQ(::symlink("dst", (root_ + "/dst-link").c_str()), 0);

    const Outcome run = RunFlatten(root_, {"./src/sub/..//", "dst-link/"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dst_ + "/a"), "a");
    // The link itself is left as it was, pointing at the destination.
    EXPECT_EQ(Snapshot(root_).at("/dst-link"), "-> dst");
}

TEST_F(FlattenTest, TakenNameStopsTheRunWithTheCreateErrorText) {
    WriteFile(src_ + "/x", "new");
    WriteFile(dst_ + "/x", "old");

    // The destination's text in the message is the normalised absolute form of the argument.
    const Outcome run = RunFlatten(root_, {"src", "dst/sub/.."});

    EXPECT_EQ(run.status, 1);
    // The cause names the entry the name was for, which the engine's message cannot.
    EXPECT_EQ(BeforeSummary(run.err), CreateErrorLine(dst_ + "/x") + TakenCause(src_ + "/x"));
    EXPECT_EQ(ReadFile(src_ + "/x"), "new");
    EXPECT_EQ(ReadFile(dst_ + "/x"), "old");
}

TEST_F(FlattenTest, FilesMovedBeforeAnErrorStayMovedAndNoByteIsLost) {
    // Two files of one name: whichever the walk meets second finds its name taken.
    MakeDir(src_ + "/one");
    MakeDir(src_ + "/two");
    WriteFile(src_ + "/one/same", "first");
    WriteFile(src_ + "/two/same", "second");

    const Outcome run = RunFlatten(root_, {src_, dst_});

    EXPECT_EQ(run.status, 1);
    // The summary counts the one file that moved before the error.
    EXPECT_EQ(SummaryLine(run.err),
              "zorvant-flatten: moved 1 entry, copied 0 B across filesystems, passed over 0 directories, in # s\n");
    const std::map<Bytes, Bytes> src = Snapshot(src_);
    const Bytes arrived = ReadFile(dst_ + "/same");
    ASSERT_TRUE(arrived == "first" || arrived == "second") << arrived;
    const Bytes stayed = arrived == "first" ? "/two/same" : "/one/same";
    EXPECT_EQ(BeforeSummary(run.err), CreateErrorLine(dst_ + "/same") + TakenCause(src_ + stayed));
    EXPECT_EQ(src.count(stayed), 1u);
    EXPECT_EQ(src.size(), 3u); // the two directories and the file that stayed
}

TEST_F(FlattenTest, ALowSoftOpenFileLimitDoesNotCutADeepTreeShort) {
    // One open directory per level: 100 levels are beyond a soft limit of 32 unless the program
    // raises it to the hard limit at start-up.
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 256)
        GTEST_SKIP() << "the hard open-file limit (" << limit.rlim_max << ") leaves no room for 100 levels";
    Bytes level = src_;
    std::map<Bytes, Bytes> expected;
    for (int depth = 0; depth < 100; ++depth) {
        level += "/d";
        MakeDir(level);
        const Bytes name = "f" + std::to_string(depth);
        WriteFile(level + "/" + name, name);
        expected["/" + name] = name;
    }

    const Outcome run = RunFlatten(root_, {src_, dst_}, [] {
        rlimit low{};
        ::getrlimit(RLIMIT_NOFILE, &low);
        low.rlim_cur = 32;
        ::setrlimit(RLIMIT_NOFILE, &low);
    });

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Snapshot(dst_), expected);
}

TEST_F(FlattenTest, AFullDestinationGivesTheMessageAndThenTheSystemsCause) {
    // A small memory filesystem of its own as the destination: the copy across runs out of room.
    const Bytes small = root_ + "/small";
    MakeDir(small);
    if (::mount("zorvant-test", small.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    struct Unmount {
        Bytes path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    WriteFile(src_ + "/big", Bytes(1 << 20, 'b'));

    const Outcome run = RunFlatten(root_, {src_, small});

    EXPECT_EQ(run.status, 1);
    // The copy across that ran out of room names the destination it was for; the line below gives
    // the cause that made the move fail.
    EXPECT_EQ(BeforeSummary(run.err), CreateErrorLine(small + "/big") + Cause(ENOSPC));
    EXPECT_EQ(ReadFile(src_ + "/big"), Bytes(1 << 20, 'b'));
    EXPECT_EQ(Snapshot(small), (std::map<Bytes, Bytes>{}));
}

struct PassedOverCase {
    const char* label;
    const char* unsearchable; // below the test's directory; made so after the tree is built
    mode_t mode;
    std::vector<Bytes> moved; // what reaches the destination
};

void PrintTo(const PassedOverCase& row, std::ostream* os) {
    *os << row.label;
}

class PassedOverTest : public FlattenTest, public ::testing::WithParamInterface<PassedOverCase> {};

// Run as an unprivileged user, whom a directory's mode really keeps out (root reads every directory).
TEST_P(PassedOverTest, NamesWhatCannotBeSearchedWithTheSystemsReason) {
    constexpr uid_t nobody = 65534;
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    MakeDir(src_ + "/open");
    MakeDir(src_ + "/shut");
    WriteFile(src_ + "/top", "top");
    WriteFile(src_ + "/open/a", "a");
    WriteFile(src_ + "/shut/b", "b");
    for (const Bytes& path :
         {root_, src_, src_ + "/open", src_ + "/shut", src_ + "/top", src_ + "/open/a", src_ + "/shut/b", dst_})
        ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0) << path;
    const Bytes shut = root_ + "/" + GetParam().unsearchable;
    ASSERT_EQ(::chmod(shut.c_str(), GetParam().mode), 0);
    const auto asNobody = [] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(126);
    };

    // The dry run foresees the same: the directory passed over, for the same reason, nothing stopping.
    const Outcome dry = RunFlatten(root_, {"--dry-run", src_, dst_}, asNobody);
    const Outcome run = RunFlatten(root_, {src_, dst_}, asNobody);
    ::chmod(shut.c_str(), 0755);

    ASSERT_NE(run.status, 126) << "could not become an unprivileged user";
    if (shut == src_) {
        // SOURCE itself: nothing can be moved at all, which is a failure, not a run completed.
        const Bytes unreadable = "zorvant-flatten: SOURCE '" + src_ + "' cannot be read: nothing was moved\n" +
                                 Cause(EACCES);
        EXPECT_EQ(dry.status, 1) << dry.err;
        EXPECT_EQ(BeforeSummary(dry.err), unreadable);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(BeforeSummary(run.err), unreadable);
    } else {
        EXPECT_EQ(dry.status, 3) << dry.err;
        EXPECT_EQ(dry.err.rfind("zorvant-flatten: passed over '" + shut + "', which cannot be searched: " +
                                    std::strerror(EACCES) + "\nzorvant-flatten: 1 directory would be passed over\n",
                                0),
                  0u)
            << dry.err;
        EXPECT_EQ(run.status, 3);
        EXPECT_EQ(BeforeSummary(run.err), "zorvant-flatten: passed over '" + shut +
                                              "', which cannot be searched: " + std::strerror(EACCES) + "\n" +
                                              "zorvant-flatten: completed, but 1 directory was passed over; what it "
                                              "holds stays where it is\n");
    }
    // What the directory holds stays; everything else moved.
    EXPECT_EQ(ReadFile(src_ + "/shut/b"), "b");
    std::vector<Bytes> arrived;
    for (const auto& entry : Snapshot(dst_)) arrived.push_back(entry.first);
    EXPECT_EQ(arrived, GetParam().moved);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PassedOverTest,
    ::testing::Values(PassedOverCase{"SubdirectoryWriteAndSearchOnly", "src/shut", 0300, {"/a", "/top"}},
                      // Listed, but none of its entries can be examined or moved (after chmod -R 644).
                      PassedOverCase{"SubdirectoryReadAndWriteOnly", "src/shut", 0600, {"/a", "/top"}},
                      PassedOverCase{"SourceReadAndWriteOnly", "src", 0600, {}},
                      PassedOverCase{"SourceWithNoRights", "src", 0, {}}),
    [](const ::testing::TestParamInfo<PassedOverCase>& row) { return row.param.label; });

// Under a policy, a name another program takes while the rename waits is passed by for the next one,
// read-only file or not: the file module gives the taken name back instead of its read-only refusal.
TEST_F(FlattenTest, ANameTakenWhileTheRenameWaitsGivesTheNextNameEvenToAReadOnlyFile) {
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    WriteFile(src_ + "/f", "mine");
    ASSERT_EQ(::chmod((src_ + "/f").c_str(), 0444), 0);
    testsupport::TracedProgram run({"-e", "inject=renameat2:delay_enter=2s:when=1"},
                                   {ZORVANT_FLATTEN, "--on-conflict=number", src_, dst_});
    testsupport::TracedProgram::Stop stop;
    ASSERT_TRUE(
        run.WaitForStop([](const testsupport::TracedProgram::Stop& s) { return s.number == SYS_renameat2; }, stop))
        << "never held at its rename";
    WriteFile(dst_ + "/f", "theirs");
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_EQ(Snapshot(dst_), (std::map<Bytes, Bytes>{{"/f", "theirs"}, {"/f (2)", "mine"}}));
    EXPECT_EQ(Snapshot(src_), (std::map<Bytes, Bytes>{}));
}

// Refusals an unprivileged user meets, each with the cause of the very call that refused it.
// Which message a refusal gives.
enum class Refused {
    Open,   // the source cannot be opened: the open error, naming it
    Create, // the destination takes no new file: the create error, naming it
    Stays,  // its directory lets it not go: it stays, and the move error names it
};

struct RefusalCase {
    const char* label;
    bool across;     // the source on another filesystem than the destination
    mode_t fileMode; // of the source file, which root owns (the user, in another user's directory)
    mode_t destinationMode;
    Refused refused;
    bool sourceDirectoryOwned = true; // the source's directory is the unprivileged user's
};

void PrintTo(const RefusalCase& row, std::ostream* os) {
    *os << row.label;
}

class RefusalTest : public FlattenTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, TheCauseLineIsThatOfTheCallThatRefused) {
    constexpr uid_t nobody = 65534;
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    const RefusalCase& c = GetParam();
    std::unique_ptr<testsupport::OtherFilesystemDirectory> scratch;
    Bytes source = src_;
    if (c.across) {
        scratch = std::make_unique<testsupport::OtherFilesystemDirectory>(root_);
        if (scratch->Path().empty()) GTEST_SKIP() << scratch->Why();
        source = scratch->Path();
    }
    WriteFile(source + "/f", "kept");
    ASSERT_EQ(::chmod((source + "/f").c_str(), c.fileMode), 0);
    for (const Bytes& path : {root_, source, dst_}) ASSERT_EQ(::chmod(path.c_str(), 0755), 0) << path;
    ASSERT_EQ(::chown(dst_.c_str(), nobody, nobody), 0);
    // Else the user's own file in another user's directory.
    ASSERT_EQ(c.sourceDirectoryOwned ? ::chown(source.c_str(), nobody, nobody)
                                     : ::chown((source + "/f").c_str(), nobody, nobody),
              0);
    ASSERT_EQ(::chmod(dst_.c_str(), c.destinationMode), 0);

    const Outcome run = RunFlatten(root_, {source, dst_}, [] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(126);
    });
    ::chmod(dst_.c_str(), 0755);

    ASSERT_NE(run.status, 126) << "could not become an unprivileged user";
    EXPECT_EQ(run.status, 1);
    const Bytes message = c.refused == Refused::Open     ? OpenErrorLine(source + "/f")
                          : c.refused == Refused::Create ? CreateErrorLine(dst_ + "/f")
                                                         : "zorvant-flatten: cannot move " + source + "/f.\n";
    EXPECT_EQ(BeforeSummary(run.err), message + Cause(EACCES));
    EXPECT_EQ(ReadFile(source + "/f"), "kept");
    // Nothing reaches the destination: a source whose directory will not let it go is refused before
    // it is copied, so that no copy stands beside it.
    EXPECT_EQ(Snapshot(dst_), (std::map<Bytes, Bytes>{}));
    EXPECT_EQ(SummaryLine(run.err),
              "zorvant-flatten: moved 0 entries, copied 0 B across filesystems, passed over 0 directories, in # s\n");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Unprivileged, RefusalTest, ::testing::Values(
    RefusalCase{"UnreadableSourceAcrossFilesystems", true, 0600, 0755, Refused::Open},
    RefusalCase{"ReadOnlyDestinationAcrossFilesystems", true, 0644, 0555, Refused::Create},
    RefusalCase{"ReadOnlyDestination", false, 0644, 0555, Refused::Create},
    // The user's own file in another user's directory, which must be copied: it cannot leave.
    RefusalCase{"AnotherUsersSourceDirectoryAcrossFilesystems", true, 0644, 0755, Refused::Stays, false}),
    [](const ::testing::TestParamInfo<RefusalCase>& row) { return row.param.label; });
// clang-format on

TEST_F(FlattenTest, MetadataTheDestinationCannotHoldIsNamedOncePerRun) {
    // A target that refuses permission bits, as FAT does: fchmod fails with EPERM for every file.
    if (::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here (tools/setup installs it)";
    // A copy to another filesystem is what sets permission bits.
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes& other = scratch.Path();
    for (const char* name : {"/a", "/b", "/c"}) WriteFile(other + name, name);

    const Outcome run = RunFlatten(root_, {other, dst_}, {},
                                   {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=fchmod:error=EPERM"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(BeforeSummary(run.err),
              "zorvant-flatten: the destination cannot hold the files' permission bits; the moved files go "
              "without them\n");
    EXPECT_EQ(Snapshot(dst_).size(), 3u);
}

// As the manual says: a read-only file moves to another filesystem like any other, for its owner
// and for root alike, and keeps its mode; only a taken name refuses it (FullStopTest).
class ReadOnlyAcrossTest : public FlattenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReadOnlyAcrossTest, MovesWithItsModeAsTheManualSays) {
    constexpr uid_t nobody = 65534;
    const bool unprivileged = GetParam();
    if (unprivileged && ::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes& other = scratch.Path();
    WriteFile(other + "/locked", "read-only");
    ASSERT_EQ(::chmod((other + "/locked").c_str(), 0444), 0);
    if (unprivileged)
        for (const Bytes& path : {other, other + "/locked", dst_}) ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);

    const Outcome run = RunFlatten(root_, {other, dst_}, [unprivileged] {
        if (unprivileged && (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
                             ::setresuid(nobody, nobody, nobody) != 0))
            ::_exit(126);
    });

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(BeforeSummary(run.err), "");
    EXPECT_EQ(Snapshot(dst_), (std::map<Bytes, Bytes>{{"/locked", "read-only"}}));
    EXPECT_EQ(Snapshot(other), (std::map<Bytes, Bytes>{}));
    struct stat st {};
    ASSERT_EQ(::stat((dst_ + "/locked").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
}

INSTANTIATE_TEST_SUITE_P(Users, ReadOnlyAcrossTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& row) {
    return std::string(row.param ? "Unprivileged" : "Root");
});

// A hidden directory is one entry, and across filesystems it would have to be copied: the run's
// cause line says so, as the dry run does, beside the system's "is a directory".
TEST_F(FlattenTest, AHiddenDirectoryAcrossFilesystemsSaysWhyAsTheDryRunDoes) {
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes& other = scratch.Path();
    MakeDir(other + "/.git");
    WriteFile(other + "/.git/HEAD", "ref");

    const Outcome dry = RunFlatten(root_, {"--dry-run", other, dst_});
    const Outcome run = RunFlatten(root_, {other, dst_});

    EXPECT_EQ(dry.status, 1);
    EXPECT_NE(dry.err.find("conflict: " + other + "/.git (it cannot be copied to another filesystem)"), Bytes::npos)
        << dry.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(BeforeSummary(run.err), OpenErrorLine(other + "/.git") + "zorvant-flatten: " + std::strerror(EISDIR) +
                                          ": it cannot be copied to another filesystem\n");
    EXPECT_EQ(ReadFile(other + "/.git/HEAD"), "ref");
}

// A user who may not give files away is told that the moved files are theirs now: the destination
// is not what kept the owner.
TEST_F(FlattenTest, AnOwnerOnlyRootCouldKeepIsSaidToBeTheUsersRight) {
    constexpr uid_t nobody = 65534;
    if (::geteuid() != 0) GTEST_SKIP() << "running as another user needs root";
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes& other = scratch.Path();
    WriteFile(other + "/roots", "root's");
    ASSERT_EQ(::chmod(other.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(::chown(dst_.c_str(), nobody, nobody), 0);

    const Outcome run = RunFlatten(root_, {other, dst_}, [] {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(126);
    });

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(BeforeSummary(run.err), "zorvant-flatten: the moved files that belonged to another user or group now "
                                      "belong to you: only root can give a file to others\n");
    struct stat st {};
    ASSERT_EQ(::stat((dst_ + "/roots").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
}

TEST_F(FlattenTest, AWriteThatWritesNothingEndsTheRunInsteadOfHangingIt) {
    // Every write comes back having written 0 bytes and no error, as a broken filesystem might
    // answer; the journal's first record cannot be written and the run must end, not ask again for
    // ever (timeout only guards the suite against that hang).
    if (::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here (tools/setup installs it)";
    WriteFile(src_ + "/a", "a");

    const Outcome run = RunFlatten(root_, {"--journal", root_ + "/journal", src_, dst_}, {},
                                   {"timeout", "60", "strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                    "inject=write:retval=0"});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(src_ + "/a"), "a");
    EXPECT_EQ(Snapshot(dst_).size(), 0u);
}

TEST_F(FlattenTest, OptionsEndAtDoubleDash) {
    MakeDir(root_ + "/-src");
    WriteFile(root_ + "/-src/f", "f");

    const Outcome run = RunFlatten(root_, {"--", "-src", "dst"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(dst_ + "/f"), "f");
}

TEST_F(FlattenTest, HelpAndVersionGoToStandardOutput) {
    const Outcome version = RunFlatten(root_, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "zorvant-flatten " ZORVANT_VERSION "\n");
    EXPECT_EQ(version.err, "");

    const Outcome help = RunFlatten(root_, {"src", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: zorvant-flatten [OPTIONS] [--] SOURCE DESTINATION\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
}

struct UsageCase {
    const char* label;
    std::vector<Bytes> args; // relative to the test's directory
    const char* message;     // the line stderr must start with
};

// Names the row in test listings instead of its bytes.
void PrintTo(const UsageCase& row, std::ostream* os) {
    *os << row.label;
}

class UsageErrorTest : public FlattenTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrorTest, ExitsTwoWithAMessageAndTouchesNothing) {
    WriteFile(src_ + "/keep", "keep");
    WriteFile(root_ + "/file", "a file");
    ASSERT_EQ(::symlink("file", (root_ + "/file-link").c_str()), 0);
    ASSERT_EQ(::symlink("src", (root_ + "/src-link").c_str()), 0);
    const std::map<Bytes, Bytes> before = Snapshot(root_);

    const Outcome run = RunFlatten(root_, GetParam().args);

    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind(Bytes("zorvant-flatten: ") + GetParam().message + "\n", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("--help"), Bytes::npos);
    EXPECT_EQ(Snapshot(root_), before);
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, UsageErrorTest,
    ::testing::Values(
        UsageCase{"NoArguments", {}, "SOURCE and DESTINATION are needed"},
        UsageCase{"OneArgument", {"src"}, "SOURCE and DESTINATION are needed"},
        UsageCase{"ThreeArguments", {"src", "dst", "dst"}, "only SOURCE and DESTINATION are taken"},
        UsageCase{"UnknownOption", {"--force", "src", "dst"}, "unknown option '--force'"},
        UsageCase{"MissingSource", {"nowhere", "dst"}, "SOURCE 'nowhere': no such directory"},
        UsageCase{"MissingDestination", {"src", "nowhere/deeper"}, "DESTINATION 'nowhere/deeper': no such directory"},
        UsageCase{"SourceIsAFile", {"file", "dst"}, "SOURCE 'file': not a directory"},
        UsageCase{"DestinationIsAFile", {"src", "file"}, "DESTINATION 'file': not a directory"},
        UsageCase{"DestinationLinksToAFile", {"src", "file-link"}, "DESTINATION 'file-link': not a directory"},
        UsageCase{"PathThroughAFile", {"src", "file/x"}, "DESTINATION 'file/x': no such directory"},
        UsageCase{"EmptySource", {"", "dst"}, "SOURCE is empty"},
        UsageCase{"JournalExists", {"--journal", "file", "src", "dst"}, "journal 'file': File exists"},
        UsageCase{"JournalInsideSource",
                  {"--journal", "src/journal", "src", "dst"},
                  "journal 'src/journal' lies inside SOURCE, which the run empties"},
        UsageCase{"JournalInsideSourceByALink",
                  {"--journal", "src-link/journal", "src", "dst"},
                  "journal 'src-link/journal' lies inside SOURCE, which the run empties"},
        UsageCase{"ControlCharacterInName", {"no\x1b[2Jwhere", "dst"}, "SOURCE 'no\\x1B[2Jwhere': no such directory"}),
    [](const ::testing::TestParamInfo<UsageCase>& row) { return row.param.label; });

struct FullStopCase {
    const char* label;
    Bytes name;   // a read-only file whose name is taken in the destination
    Bytes ending; // what the error line ends with after the name
    Bytes shown;  // the name as the message writes it, when it differs (escaped)
};

void PrintTo(const FullStopCase& row, std::ostream* os) {
    *os << row.label;
}

class FullStopTest : public FlattenTest, public ::testing::WithParamInterface<FullStopCase> {};

// The error box appends "." unless the message already ends in a byte that does not compare greater
// than "."; the read-only error ends in the file's own name, so the name decides.
TEST_P(FullStopTest, ReadOnlySourceWithATakenNameShowsTheCantMoveText) {
    const Bytes source = src_ + "/" + GetParam().name;
    WriteFile(source, "new");
    WriteFile(dst_ + "/" + GetParam().name, "old");
    ASSERT_EQ(::chmod(source.c_str(), 0444), 0);

    const Outcome run = RunFlatten(root_, {src_, dst_});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(BeforeSummary(run.err), "zorvant-flatten: cannot move " + src_ + "/" +
                                          (GetParam().shown.empty() ? GetParam().name : GetParam().shown) +
                                          GetParam().ending + "\n" + Cause(EEXIST));
    EXPECT_EQ(ReadFile(source), "new");
    EXPECT_EQ(ReadFile(dst_ + "/" + GetParam().name), "old");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Names, FullStopTest,
    ::testing::Values(FullStopCase{"Letter", "x", "."},
                      FullStopCase{"FullStop", "x.", ""},
                      FullStopCase{"Hyphen", "x-", ""},
                      FullStopCase{"Blank", "x ", ""},
                      FullStopCase{"MultiByte", "\xE3\x81\x82", "."},
                      // The rule looks at the name's own last byte; the message then shows it escaped.
                      FullStopCase{"NotUtf8", "x\xFF", ".", "x\\xFF"}),
    [](const ::testing::TestParamInfo<FullStopCase>& row) { return row.param.label; });
// clang-format on

// A run at a terminal: the progress line shows each name escaped and fitted to the width, and is
// erased before anything else is written; a message names its file escaped too.
struct TerminalCase {
    const char* label;
    Bytes name;             // the one file of SOURCE
    bool taken;             // DESTINATION already holds that name: the run stops at it
    unsigned short columns; // the terminal's width
    Bytes progress;         // what the terminal shows before the first message line
    Bytes shown;            // the name as the error message writes it, when taken
};

void PrintTo(const TerminalCase& row, std::ostream* os) {
    *os << row.label;
}

class TerminalTest : public FlattenTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalTest, ShowsNamesEscapedAndLeavesNoProgressLineBehind) {
    const TerminalCase& row = GetParam();
    WriteFile(src_ + "/" + row.name, "new");
    if (row.taken) WriteFile(dst_ + "/" + row.name, "old");

    const std::optional<Outcome> terminal = RunOnTerminal(root_, {src_, dst_}, row.columns);
    if (!terminal) GTEST_SKIP() << "no pseudo-terminal available";
    const Outcome& run = *terminal;

    EXPECT_EQ(run.status, row.taken ? 1 : 0);
    EXPECT_EQ(ReadFile(dst_ + "/" + row.name), row.taken ? "old" : "new");
    // Drawn once for the only file, then erased: "\r" and "erase to end of line" each time.
    EXPECT_EQ(run.err.substr(0, run.err.find("zorvant-flatten: ")), row.progress);
    const Bytes erase = "\r\x1b[K";
    ASSERT_NE(run.err.rfind(erase), Bytes::npos);
    const Bytes message = run.err.substr(run.err.rfind(erase) + erase.size());
    // The name ends the message, in a control character (below "."): the error box adds no full stop.
    EXPECT_EQ(BeforeSummary(message), row.taken ? "zorvant-flatten: cannot create file " + dst_ + "/" + row.shown +
                                                      "\n" + TakenCause(src_ + "/" + row.shown)
                                                : "");
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Runs, TerminalTest,
    ::testing::Values(
        TerminalCase{"ControlCharacterInTheProgressLine", "bell\x07name", false, 80,
                     "\r\x1b[Kmoved 0 entries: bell\\x07name\r\x1b[K", "bell\\x07name"},
        // 29 columns: the last one stays empty; the cut is marked with an ellipsis.
        TerminalCase{"NarrowTerminal", "a-rather-long-name-that-does-not-fit-in-the-line.txt", false, 30,
                     "\r\x1b[Kmoved 0 entries: a-rather-lo\xE2\x80\xA6\r\x1b[K",
                     "a-rather-long-name-that-does-not-fit-in-the-line.txt"},
        TerminalCase{"ControlCharacterInTheError", "x\x1b", true, 200,
                     "\r\x1b[Kmoved 0 entries: x\\x1B\r\x1b[K", "x\\x1B"}),
    [](const ::testing::TestParamInfo<TerminalCase>& row) { return row.param.label; });
// clang-format on

// A large file's copy redraws the progress line while it goes on, with the bytes of it copied so far:
// each copy call held a while, longer than the line's redraw interval.
TEST_F(FlattenTest, TheProgressLineShowsTheBytesCopiedWithinALargeFile) {
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    WriteFile(scratch.Path() + "/big", Bytes(32u << 20, 'b'));

    const std::optional<Outcome> terminal =
        RunOnTerminal(root_, {"--jobs=0", scratch.Path(), dst_}, 120, "xterm",
                      {"strace", "-f", "-qq", "-o", "/dev/null", "-e",
                       "inject=sendfile,copy_file_range,write:delay_exit=200000:when=2+"});
    if (!terminal) GTEST_SKIP() << "no pseudo-terminal available";

    EXPECT_EQ(terminal->status, 0) << terminal->err;
    EXPECT_EQ(ReadFile(dst_ + "/big").size(), 32u << 20);
    // Drawn before the file's move is done: no entry moved yet, part of its bytes copied.
    const std::size_t drawn = terminal->err.find("\r\x1b[Kmoved 0 entries, copied ");
    ASSERT_NE(drawn, Bytes::npos) << terminal->err;
    EXPECT_NE(terminal->err.find(" MiB across filesystems: big (", drawn), Bytes::npos) << terminal->err;
}

// Where the walk lists ahead of its moves (a journaled run makes the intents of what it listed durable
// first), the progress line says how far: the entries moved against those seen so far.
TEST_F(FlattenTest, TheProgressLineSaysHowManyEntriesTheWalkHasSeen) {
    for (int i = 0; i < 50; ++i) WriteFile(src_ + "/f" + std::to_string(i), "x");

    const std::optional<Outcome> terminal = RunOnTerminal(root_, {"--journal", root_ + "/journal", src_, dst_}, 120);
    if (!terminal) GTEST_SKIP() << "no pseudo-terminal available";

    EXPECT_EQ(terminal->status, 0) << terminal->err;
    EXPECT_EQ(terminal->err.rfind("\r\x1b[Kmoved 0 of 50 entries seen: f", 0), 0u) << terminal->err;
}

// A second interrupt ends the program at once, saying so in one line: held at the rename for the
// first, and at the message the first one brings for the second.
struct SecondInterruptCase {
    const char* label;
    bool journal;
    Bytes line; // after the program's name; JOURNAL stands for the journal's path
};

void PrintTo(const SecondInterruptCase& row, std::ostream* os) {
    *os << row.label;
}

class SecondInterruptTest : public FlattenTest, public ::testing::WithParamInterface<SecondInterruptCase> {};

TEST_P(SecondInterruptTest, EndsTheProgramAtOnceSayingWhatStays) {
    const SecondInterruptCase& row = GetParam();
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    WriteFile(src_ + "/a", "a");
    WriteFile(src_ + "/b", "b");
    const Bytes journal = root_ + "/journal";
    std::vector<std::string> argv{ZORVANT_FLATTEN, src_, dst_};
    if (row.journal) argv.insert(argv.begin() + 1, {"--journal", journal});
    testsupport::TracedProgram run({"-e", "inject=renameat2:delay_enter=2s:when=1", "-e",
                                    "inject=write:delay_enter=2s"},
                                   argv);
    testsupport::TracedProgram::Stop stop;
    ASSERT_TRUE(
        run.WaitForStop([](const testsupport::TracedProgram::Stop& s) { return s.number == SYS_renameat2; }, stop))
        << "never held at its rename";
    run.Signal(SIGINT);
    ASSERT_TRUE(run.WaitForStop(
        [](const testsupport::TracedProgram::Stop& s) { return s.number == SYS_write && s.args[0] == 2; }, stop))
        << "never held at its first message";
    run.Signal(SIGINT);

    EXPECT_EQ(run.Wait(), 128 + SIGINT) << run.Output();
    Bytes line = row.line;
    if (const std::size_t at = line.find("JOURNAL"); at != Bytes::npos) line.replace(at, 7, journal);
    EXPECT_NE(run.Output().find("zorvant-flatten: " + line + "\n"), Bytes::npos) << run.Output();
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SecondInterruptTest,
    ::testing::Values(SecondInterruptCase{"WithoutJournal", false,
                                          "stopped at once; a file copied to another filesystem may stay beside "
                                          "its source, never lost"},
                      SecondInterruptCase{"WithJournal", true,
                                          "stopped at once; zorvant-flatten --resume JOURNAL finishes the copies "
                                          "that stay beside their sources"}),
    [](const ::testing::TestParamInfo<SecondInterruptCase>& row) { return row.param.label; });

// The system calls of a traced run, one a line as strace -f writes them: a call that another
// thread's call interrupts is split into its start ("<unfinished ...>") and its end ("resumed").
std::vector<Bytes> TracedLines(const Bytes& log) {
    std::vector<Bytes> lines;
    const Bytes text = ReadFile(log);
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == Bytes::npos ? Bytes::npos : end - at));
        at = end == Bytes::npos ? text.size() : end + 1;
    }
    return lines;
}

TEST_F(FlattenTest, EveryIntentIsDurableBeforeItsEntryMovesWhileTheNextOnesAreSynced) {
    if (::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here (tools/setup installs it)";
    // More entries than one read-ahead takes, so that a batch's intents are synced while the
    // batch before it moves.
    for (int d = 0; d < 5; ++d) {
        MakeDir(src_ + "/d" + std::to_string(d));
        for (int f = 0; f < 900; ++f)
            WriteFile(src_ + "/d" + std::to_string(d) + "/f" + std::to_string(d * 1000 + f), "");
    }
    const Bytes log = root_ + "/trace";
    const Outcome run = RunFlatten(root_, {"--journal", root_ + "/journal", src_, dst_}, {},
                                   {"strace", "-f", "-qq", "-s", "1000000", "-o", log, "-e",
                                    "trace=write,fdatasync,renameat2",
                                    // Syncs that start late (the first of each thread, and each batch's has a
                                    // thread of its own): a move that does not wait for its batch's sync overtakes it.
                                    "-e", "inject=fdatasync:delay_enter=500000:when=1"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Snapshot(dst_).size(), 4500u);

    // Where each entry's move starts (the n-th rename moves entry n), where each batch of intents
    // is written, and where each sync ends.
    const std::vector<Bytes> lines = TracedLines(log);
    std::vector<std::size_t> renames, syncsDone;
    std::vector<std::pair<std::size_t, std::uint64_t>> intents; // line, first entry number
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Bytes& line = lines[i];
        if (line.find("renameat2(") != Bytes::npos) renames.push_back(i);
        const bool syncStart = line.find("fdatasync(") != Bytes::npos;
        const bool syncEnd = line.find("<... fdatasync resumed>") != Bytes::npos;
        if ((syncStart || syncEnd) && line.find("<unfinished") == Bytes::npos && line.find("= 0") != Bytes::npos)
            syncsDone.push_back(i);
        // The first intent a write holds, after the done records of the moves before it.
        const std::size_t record = line.find("intent\\t");
        if (line.find("write(") != Bytes::npos && record != Bytes::npos)
            intents.emplace_back(i, std::stoull(line.substr(record + 8)));
    }
    ASSERT_EQ(renames.size(), 4500u);
    ASSERT_GE(intents.size(), 3u) << "the intents were not written in batches";
    for (const auto& [written, first] : intents) {
        SCOPED_TRACE("the batch from entry " + std::to_string(first));
        ASSERT_GE(first, 1u);
        ASSERT_LE(first, renames.size());
        const std::size_t moved = renames[first - 1];
        bool durable = false;
        for (const std::size_t done : syncsDone) durable = durable || (done > written && done < moved);
        EXPECT_TRUE(durable) << "entry " << first << " moved before a sync after its intent's write had ended";
    }
}

// The calls of a traced run that one thread began at start and ended at end (the same line for a
// call no other thread interrupted).
struct TracedCall {
    std::size_t start;
    std::size_t end;
};

// Every successful call of the name in the lines, paired start to end by the thread that made it.
std::vector<TracedCall> SucceededCalls(const std::vector<Bytes>& lines, const Bytes& call) {
    std::vector<TracedCall> calls;
    std::map<Bytes, std::size_t> started; // by thread id
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Bytes& line = lines[i];
        const Bytes thread = line.substr(0, line.find(' '));
        if (line.find(" " + call + "(") != Bytes::npos && line.find("<unfinished") != Bytes::npos) started[thread] = i;
        else if (line.find(" " + call + "(") != Bytes::npos && line.find(" = 0") != Bytes::npos)
            calls.push_back({i, i});
        else if (line.find("<... " + call + " resumed>") != Bytes::npos && line.find(" = 0") != Bytes::npos &&
                 started.count(thread) != 0)
            calls.push_back({started[thread], i});
    }
    return calls;
}

TEST_F(FlattenTest, EveryCopiedSourceGoesOnlyOnceItsDoneRecordIsDurable) {
    if (::system("strace -f -qq -o /dev/null true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "strace cannot trace here (tools/setup installs it)";
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes src = scratch.Path() + "/src";
    MakeDir(src);
    for (int f = 0; f < 40; ++f) WriteFile(src + "/f" + std::to_string(f), "file " + std::to_string(f));
    const Bytes log = root_ + "/trace";
    const Outcome run = RunFlatten(root_, {"--journal", root_ + "/journal", src, dst_}, {},
                                   {"strace", "-f", "-qq", "-s", "1000000", "-o", log, "-e",
                                    "trace=write,fdatasync,unlinkat"});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Snapshot(dst_).size(), 40u);

    // Each source by its inode (from its intent), the write holding its done record, and its removal.
    const std::vector<Bytes> lines = TracedLines(log);
    const std::vector<TracedCall> syncs = SucceededCalls(lines, "fdatasync");
    const std::regex intent(R"(intent\\t(\d+)\\t[^\\]*\\t\d+\\t(\d+)\\t)");
    const std::regex done(R"(done\\t(\d+)\\t)");
    const std::regex removal(R"(unlinkat\(\d+, "\.zorvant-gone-(\d+)-\d+", 0\) = 0)");
    std::map<Bytes, Bytes> entryOfInode;
    std::map<Bytes, std::size_t> doneAt;
    std::size_t removals = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Bytes& line = lines[i];
        std::smatch match;
        if (line.find("write(") != Bytes::npos) {
            for (auto it = std::sregex_iterator(line.begin(), line.end(), intent); it != std::sregex_iterator(); ++it)
                entryOfInode[(*it)[2]] = (*it)[1];
            for (auto it = std::sregex_iterator(line.begin(), line.end(), done); it != std::sregex_iterator(); ++it)
                doneAt.emplace((*it)[1], i);
        } else if (std::regex_search(line, match, removal)) {
            ++removals;
            SCOPED_TRACE("the source of inode " + match[1].str());
            ASSERT_EQ(entryOfInode.count(match[1]), 1u);
            const Bytes entry = entryOfInode[match[1]];
            ASSERT_EQ(doneAt.count(entry), 1u) << "entry " << entry << " removed before its done record was written";
            bool durable = false;
            for (const TracedCall& sync : syncs) durable = durable || (sync.start > doneAt[entry] && sync.end < i);
            EXPECT_TRUE(durable) << "entry " << entry << " removed before its done record was synced";
        }
    }
    EXPECT_EQ(removals, 40u);
}

TEST_F(FlattenTest, EachDoneRecordNamesTheFileThatArrivedThereInTheOrderOfTheMoves) {
    // More entries than two read-aheads take, so that the done records of one batch are made while
    // the next batch moves; names and sizes of several lengths, so that no record can stand for another.
    for (int d = 0; d < 3; ++d) {
        const Bytes directory = src_ + "/d" + std::to_string(d);
        MakeDir(directory);
        for (int f = 0; f < 1500; ++f)
            WriteFile(directory + "/" + Bytes(1 + f % 7, 'n') + std::to_string(d * 10000 + f), Bytes(f % 5, 'x'));
    }
    const Bytes journal = root_ + "/journal";
    const Outcome run = RunFlatten(root_, {"--journal", journal, src_, dst_});
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(Snapshot(dst_).size(), 4500u);

    std::map<unsigned long long, Bytes> sourceOf; // by entry number
    unsigned long long lastDone = 0, done = 0;
    for (const Bytes& line : TracedLines(journal)) {
        std::vector<Bytes> fields;
        for (std::size_t at = 0;;) {
            const std::size_t tab = line.find('\t', at);
            fields.push_back(line.substr(at, tab == Bytes::npos ? Bytes::npos : tab - at));
            if (tab == Bytes::npos) break;
            at = tab + 1;
        }
        if (fields[0] == "intent" && fields.size() == 9) sourceOf[std::stoull(fields[1])] = fields[2];
        if (fields[0] != "done") continue;
        ASSERT_EQ(fields.size(), 8u) << line;
        const unsigned long long number = std::stoull(fields[1]);
        SCOPED_TRACE("entry " + fields[1] + ", " + fields[2]);
        EXPECT_GT(number, lastDone) << "done records out of the order of the moves";
        lastDone = number;
        ++done;
        ASSERT_EQ(sourceOf.count(number), 1u) << "a done record before its intent";
        const Bytes& source = sourceOf[number];
        EXPECT_EQ(source.substr(source.rfind('/') + 1), fields[2]);
        struct stat st {};
        ASSERT_EQ(::lstat((dst_ + "/" + fields[2]).c_str(), &st), 0);
        EXPECT_EQ(fields[3], std::to_string(st.st_dev));
        EXPECT_EQ(fields[4], std::to_string(st.st_ino));
        EXPECT_EQ(fields[5], std::to_string(st.st_size));
        EXPECT_EQ(fields[6], std::to_string(st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec));
        char mode[8];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(st.st_mode & 07777));
        EXPECT_EQ(fields[7], mode);
        if (HasFailure()) break;
    }
    EXPECT_EQ(done, 4500u);
}

} // namespace

namespace {

// The descriptors of the process that hold unnamed files in the directory: the copies made ahead
// and not yet named.
std::size_t UnnamedFilesIn(pid_t pid, const Bytes& directory) {
    std::size_t count = 0;
    const Bytes fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* listing = ::opendir(fds.c_str());
    if (listing == nullptr) return 0;
    while (const dirent* entry = ::readdir(listing)) {
        char target[4096];
        const ssize_t n = ::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        const Bytes link(target, static_cast<std::size_t>(n));
        if (link.rfind(directory + "/#", 0) == 0 && link.find(" (deleted)") != Bytes::npos) ++count;
    }
    ::closedir(listing);
    return count;
}

// True when every thread of the process but the one given waits in a futex (or in the call also, when
// given): the copy threads have nothing left to do.
bool OthersIdle(pid_t pid, pid_t held, long also = -1) {
    const Bytes tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* listing = ::opendir(tasks.c_str());
    if (listing == nullptr) return false;
    bool idle = true;
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] == '.' || std::to_string(held) == entry->d_name) continue;
        const Bytes call = ReadFile(tasks + "/" + entry->d_name + "/syscall");
        idle = idle && (call.rfind(std::to_string(SYS_futex) + " ", 0) == 0 ||
                        (also >= 0 && call.rfind(std::to_string(also) + " ", 0) == 0));
    }
    ::closedir(listing);
    return idle;
}

} // namespace

// Files to another filesystem are copied ahead on threads of their own and named by the moving
// thread in the walk's order, as the verbose lines give it.
TEST_F(FlattenTest, FilesCopiedAheadAreNamedInTheWalksOrder) {
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes src = scratch.Path() + "/src";
    std::map<Bytes, Bytes> expected;
    for (const Bytes& directory : {src, src + "/a", src + "/a/b", src + "/c"}) {
        MakeDir(directory);
        for (int f = 0; f < 50; ++f) {
            const Bytes name = "f" + std::to_string(expected.size());
            WriteFile(directory + "/" + name, Bytes(expected.size() * 37 % 9000, 'x') + name);
            expected["/" + name] = Bytes(expected.size() * 37 % 9000, 'x') + name;
        }
    }
    // Files of a few MiB are copied ahead as well, as many at once as their bytes allow.
    MakeDir(src + "/large");
    for (int f = 0; f < 4; ++f) {
        const Bytes name = "large" + std::to_string(f);
        WriteFile(src + "/large/" + name, Bytes((3 << 20) + f, 'l') + name);
        expected["/" + name] = Bytes((3 << 20) + f, 'l') + name;
    }
    const Bytes log = root_ + "/trace";
    const Outcome run = RunFlatten(root_, {"-v", "--jobs=2", src, dst_}, {},
                                   {"strace", "-f", "-qq", "-o", log, "-e", "trace=openat,linkat"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Snapshot(dst_), expected);

    // The order of the moves, from the verbose lines.
    std::vector<Bytes> moved;
    std::istringstream lines(run.out);
    for (Bytes line; std::getline(lines, line);) moved.push_back(line.substr(line.rfind('/') + 1));
    ASSERT_EQ(moved.size(), expected.size());
    // The names as linked, and by which thread; the unnamed files, and by which thread. A call that
    // another thread's interrupts is split over two lines: its first holds what is matched here.
    std::vector<Bytes> linked;
    std::set<Bytes> linkers;
    std::vector<Bytes> unnamedBy;
    const std::regex link(R"re(^(\d+) +linkat\(.*, "([^"]+)", AT_(SYMLINK_FOLLOW|EMPTY_PATH))re");
    for (const Bytes& line : TracedLines(log)) {
        std::smatch match;
        if (std::regex_search(line, match, link)) {
            linked.push_back(match[2]);
            linkers.insert(match[1]);
        } else if (line.find("O_TMPFILE") != Bytes::npos) {
            unnamedBy.push_back(line.substr(0, line.find(' ')));
        }
    }
    EXPECT_EQ(linked, moved);
    ASSERT_EQ(linkers.size(), 1u) << "copies named by more than one thread";
    std::size_t unnamedAhead = 0;
    for (const Bytes& thread : unnamedBy) unnamedAhead += linkers.count(thread) == 0 ? 1 : 0;
    // The first copy shows that the destination takes unnamed files; every later one is made ahead.
    EXPECT_EQ(unnamedAhead, expected.size() - 1);
}

// A source that changes after its copy was made ahead, before its own move comes, is copied anew:
// what is moved is the file as it is when its move comes, as without copies made ahead.
TEST_F(FlattenTest, AFileChangedAfterItsCopyAheadMovesAsItIsWhenItsMoveComes) {
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes src = scratch.Path() + "/src";
    MakeDir(src);
    constexpr int files = 20;
    for (int f = 0; f < files; ++f) WriteFile(src + "/f" + std::to_string(f), "old " + std::to_string(f));
    // Held as it names the second file: the first showed that copies can be made ahead. The test's
    // own work while it is held takes milliseconds; it checks that the hold lasted through it.
    testsupport::TracedProgram run({"-e", "inject=linkat:delay_enter=5s:when=2"}, {ZORVANT_FLATTEN, src, dst_});
    testsupport::TracedProgram::Stop stop;
    ASSERT_TRUE(run.WaitForStop([](const testsupport::TracedProgram::Stop& s) { return s.number == SYS_linkat; }, stop))
        << "never held at its second link";
    const Bytes naming = testsupport::TracedProgram::ReadString(stop.pid, stop.args[3]);
    const std::map<Bytes, Bytes> named = Snapshot(dst_);
    ASSERT_EQ(named.size(), 1u);
    const auto held = [&] { return testsupport::TracedProgram::StillStopped(stop); };
    // Every later file copied ahead and its thread idle, then each of them changed at its source.
    while ((UnnamedFilesIn(stop.pid, dst_) < files - 1 || !OthersIdle(stop.pid, stop.pid)) && held()) ::usleep(1000);
    ASSERT_TRUE(held()) << "the run went on before every later file was copied ahead";
    std::map<Bytes, Bytes> expected;
    for (int f = 0; f < files; ++f) {
        const Bytes name = "f" + std::to_string(f);
        if (name == naming || named.count("/" + name) != 0) {
            expected["/" + name] = "old " + std::to_string(f);
            continue;
        }
        WriteFile(src + "/" + name, "new and longer " + std::to_string(f));
        expected["/" + name] = "new and longer " + std::to_string(f);
    }
    ASSERT_TRUE(held()) << "the run went on while its sources were being changed";
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_EQ(Snapshot(dst_), expected);
    EXPECT_EQ(Snapshot(src), (std::map<Bytes, Bytes>{}));
}

// A copy made ahead is created with its source's permission bits and keeps them, set-id and sticky
// bits included (which come only after its owner), also those that give its owner no right to write.
TEST_F(FlattenTest, FilesCopiedAheadKeepEveryPermissionBit) {
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes src = scratch.Path() + "/src";
    MakeDir(src);
    const std::vector<mode_t> modes = {0644, 0000, 0444, 04755, 02755, 06711, 01777, 0640, 0600, 0777};
    // Each twice, so that every mode is met by a copy made ahead, the walk's own first copy aside.
    for (int round = 0; round < 2; ++round) {
        for (const mode_t mode : modes) {
            const Bytes path = src + "/" + std::to_string(round) + "-" + std::to_string(mode);
            WriteFile(path, path);
            // Another user's, where the test may give it one: its copy changes owner, which clears set-id bits.
            if (::geteuid() == 0) ASSERT_EQ(::chown(path.c_str(), 1234, 5678), 0);
            ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        }
    }
    const Outcome run = RunFlatten(root_, {"--jobs=2", src, dst_});
    ASSERT_EQ(run.status, 0) << run.err;
    for (int round = 0; round < 2; ++round) {
        for (const mode_t mode : modes) {
            const Bytes name = std::to_string(round) + "-" + std::to_string(mode);
            struct stat st {};
            ASSERT_EQ(::lstat((dst_ + "/" + name).c_str(), &st), 0) << name;
            EXPECT_EQ(st.st_mode & 07777, mode) << name;
        }
    }
}

// Sources f0 .. f(files-1) in src, each holding its own name's content; returned by "/NAME".
std::map<Bytes, Bytes> MakeNumberedSources(const Bytes& src, std::size_t files) {
    std::map<Bytes, Bytes> sources;
    for (std::size_t f = 0; f < files; ++f) {
        const Bytes name = "f" + std::to_string(f);
        WriteFile(src + "/" + name, "content of " + name);
        sources["/" + name] = "content of " + name;
    }
    return sources;
}

// What a run whose first group's completion failed ended with.
struct FailedCompletion {
    int status = -1;
    Bytes output;
};

// Runs the program with args, held at the first group's sync, whose sync of its directory then fails
// (a call made to fail is not seen held: strace hides its number). The hold lasts until the later
// files are all named in destination beside it and every other thread waits, in a futex or held at
// a sync of its own (a writeback's, which strace holds as well, each thread's first): the run then
// waits for that sync, which is checked.
void RunWithAFailedFirstCompletion(const std::vector<std::string>& args, const Bytes& destination, std::size_t files,
                                   FailedCompletion& result) {
    const auto named = [&] {
        std::size_t count = 0;
        DIR* at = ::opendir(destination.c_str());
        while (at != nullptr && ::readdir(at) != nullptr) ++count;
        if (at != nullptr) ::closedir(at);
        return count - 2;
    };
    testsupport::TracedProgram run({"-e", "inject=syncfs:delay_enter=10s:when=1", "-e",
                                    "inject=fsync:error=EIO:when=1"},
                                   args);
    testsupport::TracedProgram::Stop stop;
    ASSERT_TRUE(run.WaitForStop([](const testsupport::TracedProgram::Stop& s) { return s.number == SYS_syncfs; }, stop))
        << "never held at a group's sync";
    const auto held = [&] { return testsupport::TracedProgram::StillStopped(stop); };
    while ((named() < files || !OthersIdle(stop.pid, stop.pid, SYS_syncfs)) && held()) ::usleep(1000);
    ASSERT_TRUE(held()) << "the run went on before every later file was moved beside the sync";
    result.status = run.Wait();
    result.output = run.Output();
}

// A full group is completed (synced, its sources removed) on a thread of its own while the next
// one moves. When that sync fails, the moves made beside it are taken back before the failure is
// told: the run leaves what it leaves when it stops at that group, the group's copies beside their
// sources (a duplicate, never a loss) and nothing of the moves after it.
TEST_F(FlattenTest, AFailedCompletionTakesBackTheMovesMadeBesideIt) {
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes src = scratch.Path() + "/src";
    MakeDir(src);
    constexpr std::size_t files = 600;
    std::map<Bytes, Bytes> sources = MakeNumberedSources(src, files);
    // The walk's order: that of the source directory's listing.
    std::vector<Bytes> order;
    DIR* listing = ::opendir(src.c_str());
    ASSERT_NE(listing, nullptr);
    while (const dirent* entry = ::readdir(listing)) {
        if (entry->d_name[0] != '.') order.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    FailedCompletion run;
    ASSERT_NO_FATAL_FAILURE(RunWithAFailedFirstCompletion({ZORVANT_FLATTEN, src, dst_}, dst_, files, run));
    EXPECT_EQ(run.status, 1) << run.output;

    // What is left is the group's copies: the first files in the walk's order, each as its source.
    const std::map<Bytes, Bytes> left = Snapshot(dst_);
    ASSERT_GT(left.size(), 0u);
    ASSERT_LT(left.size(), files) << "the moves beside the failed sync were not taken back";
    std::map<Bytes, Bytes> group;
    for (std::size_t i = 0; i < left.size(); ++i) group["/" + order[i]] = sources["/" + order[i]];
    EXPECT_EQ(left, group);
    EXPECT_EQ(Snapshot(src), sources);
    EXPECT_NE(run.output.find(CreateErrorLine(dst_ + "/" + order[0]) + Cause(EIO)), Bytes::npos) << run.output;
    EXPECT_NE(run.output.find("moved " + std::to_string(left.size()) + " entries,"), Bytes::npos) << run.output;
}

// A journaled run completes its groups behind the walk too. When a completion fails, the moves made
// beside it are taken back, and so are their records: every move the journal still calls done has
// its file at its name, and a resume finishes the run with every file once.
TEST_F(FlattenTest, AFailedCompletionBehindAJournaledRunLeavesItsRecordsTrue) {
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes src = scratch.Path() + "/src";
    const Bytes journal = root_ + "/journal";
    MakeDir(src);
    constexpr std::size_t files = 600;
    const std::map<Bytes, Bytes> sources = MakeNumberedSources(src, files);
    FailedCompletion run;
    ASSERT_NO_FATAL_FAILURE(
        RunWithAFailedFirstCompletion({ZORVANT_FLATTEN, "--journal", journal, src, dst_}, dst_, files, run));
    EXPECT_EQ(run.status, 1) << run.output;
    const std::map<Bytes, Bytes> left = Snapshot(dst_);
    ASSERT_LT(left.size(), files) << "the moves beside the failed sync were not taken back";

    // Each done record not followed by an undone one names a file that stands.
    std::map<Bytes, Bytes> done; // entry number: its name
    std::set<Bytes> undone;
    std::istringstream lines(ReadFile(journal));
    for (Bytes line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        const Bytes kind = line.substr(0, tab);
        const std::size_t second = line.find('\t', tab + 1);
        const Bytes number = line.substr(tab + 1, second == Bytes::npos ? Bytes::npos : second - tab - 1);
        if (kind == "done") done[number] = line.substr(second + 1, line.find('\t', second + 1) - second - 1);
        else if (kind == "undone") undone.insert(number);
    }
    ASSERT_FALSE(done.empty());
    std::size_t standing = 0;
    for (const auto& [number, name] : done) {
        if (undone.count(number) != 0) continue;
        ++standing;
        EXPECT_EQ(left.count("/" + name), 1u)
            << "entry " << number << " is recorded done at " << name << ", which was taken back";
    }
    EXPECT_EQ(standing, left.size());

    const Outcome resumed = RunFlatten(root_, {"--resume", journal});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(Snapshot(dst_), sources);
    EXPECT_TRUE(Snapshot(src).empty());
}

// Few descriptors to be had: the copies made ahead hold fewer of them at once, none where the limit
// leaves no room, and a copy that still runs out is made again by its own move; every file arrives.
TEST_F(FlattenTest, ALowHardOpenFileLimitMovesEveryFileAcross) {
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    for (const rlim_t most : {rlim_t{40}, rlim_t{150}, rlim_t{200}}) {
        SCOPED_TRACE("at most " + std::to_string(most) + " descriptors");
        if (limit.rlim_max < most) GTEST_SKIP() << "the hard open-file limit is " << limit.rlim_max;
        const Bytes src = scratch.Path() + "/src-" + std::to_string(most);
        const Bytes dst = root_ + "/dst-" + std::to_string(most);
        MakeDir(dst);
        std::map<Bytes, Bytes> expected;
        for (const Bytes& directory : {src, src + "/a", src + "/a/b"}) {
            MakeDir(directory);
            for (int f = 0; f < 100; ++f) {
                const Bytes name = "f" + std::to_string(expected.size());
                WriteFile(directory + "/" + name, name);
                expected["/" + name] = name;
            }
        }
        const Outcome run = RunFlatten(root_, {"--jobs=4", src, dst}, [most] {
            const rlimit low{most, most};
            ::setrlimit(RLIMIT_NOFILE, &low);
        });
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(Snapshot(dst), expected);
        EXPECT_EQ(Snapshot(src), (std::map<Bytes, Bytes>{{"/a", "<dir>"}, {"/a/b", "<dir>"}}));
    }
}
