// The command line held by strace inside a move while the test changes the file system: edits,
// writers, renames over the source, interrupts and kills arrive exactly where they do harm.
#include "tests/support/TempTree.h"
#include "tests/support/Traced.h"
#include "tests/support/Volumes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testsupport::Exists;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::TracedProgram;
using testsupport::WriteFile;

constexpr std::size_t MiB = 1u << 20;

bool IsCopyCall(const TracedProgram::Stop& stop) {
    return stop.number == SYS_sendfile || stop.number == SYS_copy_file_range;
}

// A source directory on a memory filesystem and a destination on the temporary area's, so that
// every move copies; the program runs under strace.
class TracedMove : public testsupport::TempDirTest {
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
        dst_ = At("dst");
        testsupport::MakeDir(dst_);
    }
    void TearDown() override {
        if (!src_.empty()) testsupport::RemoveTree(src_);
        TempDirTest::TearDown();
    }

    std::vector<std::string> Flatten() const { return {ZORVANT_FLATTEN, src_, dst_}; }
    // The window's run: the walk with its own step.
    std::vector<std::string> WindowRun() const { return {ZORVANT_WALK_HELPER, src_, dst_}; }
    rtl::Path Src(const rtl::Path& name) const { return src_ + "/" + name; }
    rtl::Path Dst(const rtl::Path& name) const { return dst_ + "/" + name; }

    rtl::Path src_;
    rtl::Path dst_;
};

TEST_F(TracedMove, AKillDuringTheCopyLeavesNothingVisibleAtTheDestination) {
    const std::string bytes = testsupport::PatternBytes(20 * MiB);
    WriteFile(Src("f"), bytes);
    TracedProgram run({"-e", "inject=sendfile,copy_file_range:delay_enter=3s:when=2"}, Flatten());
    TracedProgram::Stop stop;
    ASSERT_TRUE(run.WaitForStop(IsCopyCall, stop)) << "never held in its second copy call";
    // Mid-copy, the file being built has no name yet.
    EXPECT_EQ(ListNames(dst_), (std::vector<rtl::Path>{}));
    kill(stop.pid, SIGKILL);
    run.Wait();
    EXPECT_EQ(ListNames(dst_), (std::vector<rtl::Path>{}));
    EXPECT_EQ(ReadFile(Src("f")), bytes);
}

TEST_F(TracedMove, AnInterruptDuringTheCopyEndsItAfterAtMostOneMoreCall) {
    const std::string bytes = testsupport::PatternBytes(40 * MiB);
    WriteFile(Src("f"), bytes);
    TracedProgram run({"-e", "trace=sendfile,copy_file_range,read,write,pwrite64", "-e", "signal=SIGINT", "-e",
                       "inject=sendfile,copy_file_range:delay_enter=2s:when=2"},
                      Flatten());
    TracedProgram::Stop stop;
    ASSERT_TRUE(run.WaitForStop(IsCopyCall, stop)) << "never held in its second copy call";
    kill(stop.pid, SIGINT);
    EXPECT_EQ(run.Wait(), 128 + SIGINT) << run.Output();
    // Copy calls logged after the signal (the held call itself completes before it is delivered).
    std::istringstream log(run.Log());
    std::string line;
    bool signalled = false;
    int after = 0;
    while (std::getline(log, line)) {
        if (line.find("--- SIGINT") != std::string::npos) signalled = true;
        const bool copy = line.find("sendfile(") != std::string::npos ||
                          line.find("copy_file_range(") != std::string::npos;
        if (signalled && copy) ++after;
    }
    EXPECT_TRUE(signalled) << run.Log();
    EXPECT_LE(after, 1) << run.Log();
    EXPECT_EQ(ListNames(dst_), (std::vector<rtl::Path>{}));
    EXPECT_EQ(ReadFile(Src("f")), bytes);
}

TEST_F(TracedMove, MetadataCallsTheTargetRefusesAreDroppedAndTheMoveCompletes) {
    WriteFile(Src("f"), "kept bytes");
    setxattr(Src("f").c_str(), "user.note", "v", 1, 0);
    // What FAT answers to a change of mode, an extended attribute or the times.
    TracedProgram run({"-e", "inject=fchmod,fsetxattr,utimensat:error=EPERM"}, Flatten());
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    EXPECT_EQ(ReadFile(Dst("f")), "kept bytes");
    EXPECT_FALSE(Exists(Src("f")));
}

// A link's owner and times refused by the target: the link moves all the same and the run says
// which of them it could not keep, as it does for a file's.
struct LinkMetadataCase {
    const char* label;
    const char* call;
    const char* said;
};

class LinkMetadataRefused : public TracedMove, public ::testing::WithParamInterface<LinkMetadataCase> {};

TEST_P(LinkMetadataRefused, TheLinkMovesAndTheDroppedKindIsSaid) {
    ASSERT_EQ(symlink("elsewhere/target", Src("l").c_str()), 0);
    TracedProgram run({"-e", std::string("inject=") + GetParam().call + ":error=EPERM"}, Flatten());
    EXPECT_EQ(run.Wait(), 0) << run.Output();
    char target[64] = {};
    EXPECT_EQ(readlink(Dst("l").c_str(), target, sizeof target - 1), 16);
    EXPECT_STREQ(target, "elsewhere/target");
    EXPECT_FALSE(Exists(Src("l")));
    EXPECT_NE(run.Output().find(std::string("the destination cannot hold the files' ") + GetParam().said),
              std::string::npos)
        << run.Output();
}

INSTANTIATE_TEST_SUITE_P(Calls, LinkMetadataRefused,
                         ::testing::Values(LinkMetadataCase{"Owner", "fchownat", "owner and group"},
                                           LinkMetadataCase{"Times", "utimensat", "times"}),
                         [](const auto& info) { return std::string(info.param.label); });

// A newer version renamed over the source after its copy was taken, at the moment the source is
// about to go; and again, at the moment it would be put back.
struct RenameOverCase {
    const char* label;
    bool takenAgain;
};

class RenameOverSource : public TracedMove, public ::testing::WithParamInterface<RenameOverCase> {};

// What the command line said before the summary line that ends every run.
std::string BeforeSummary(const std::string& output) {
    const std::size_t end = output.size() < 2 ? std::string::npos : output.rfind('\n', output.size() - 2);
    return end == std::string::npos ? std::string() : output.substr(0, end + 1);
}

// The summary line that ends every run, up to its time.
std::string SummaryUpToTime(const std::string& output) {
    const std::string before = BeforeSummary(output);
    const std::string line = output.substr(before.size());
    return line.substr(0, line.rfind(", in "));
}

// The lines of a source that stays because it changed while its move was under way: the module's
// message and its own cause.
std::string ChangedLines(const rtl::Path& source) {
    return "zorvant-flatten: cannot move " + source + (source.back() > '.' ? "." : "") +
           "\nzorvant-flatten: it changed while it was copied\n";
}

std::string RenamedFrom(const TracedProgram::Stop& stop) {
    return TracedProgram::ReadString(stop.pid, stop.args[1]);
}

std::string RenamedTo(const TracedProgram::Stop& stop) {
    return TracedProgram::ReadString(stop.pid, stop.args[3]);
}

TEST_P(RenameOverSource, TheNewerVersionIsNeverRemoved) {
    WriteFile(Src("f"), "older");
    // Every rename after the first (the one that meets the other filesystem) waits at its entry.
    TracedProgram run({"-e", "inject=renameat2:delay_enter=2s:when=2+"}, Flatten());
    TracedProgram::Stop stop;
    const auto goingAside = [](const TracedProgram::Stop& s) {
        return s.number == SYS_renameat2 && RenamedTo(s).rfind(".zorvant-gone", 0) == 0;
    };
    ASSERT_TRUE(run.WaitForStop(goingAside, stop)) << "the source was not taken aside";
    WriteFile(Src(".newer"), "newer");
    ASSERT_EQ(rename(Src(".newer").c_str(), Src("f").c_str()), 0);
    if (GetParam().takenAgain) {
        const auto puttingBack = [](const TracedProgram::Stop& s) {
            return s.number == SYS_renameat2 && RenamedFrom(s).rfind(".zorvant-gone", 0) == 0;
        };
        ASSERT_TRUE(run.WaitForStop(puttingBack, stop)) << "the newer version was not put back";
        WriteFile(Src("f"), "newest");
    }
    EXPECT_EQ(run.Wait(), 1);
    EXPECT_EQ(ReadFile(Dst("f")), "older");
    if (GetParam().takenAgain) {
        EXPECT_EQ(ReadFile(Src("f")), "newest");
        EXPECT_EQ(ReadFile(Src("f (1)")), "newer");
        // Nothing failed in the system: the cause is the program's own, in particular none left over
        // from the rename that met the other filesystem.
        EXPECT_EQ(BeforeSummary(run.Output()), ChangedLines(Src("f (1)")));
        EXPECT_EQ(ListNames(src_), (std::vector<rtl::Path>{"f", "f (1)"}));
    } else {
        EXPECT_EQ(ReadFile(Src("f")), "newer");
        EXPECT_EQ(BeforeSummary(run.Output()), ChangedLines(Src("f")));
        EXPECT_EQ(ListNames(src_), (std::vector<rtl::Path>{"f"}));
    }
}

INSTANTIATE_TEST_SUITE_P(Race, RenameOverSource,
                         ::testing::Values(RenameOverCase{"PutBack", false}, RenameOverCase{"NameTakenAgain", true}),
                         [](const ::testing::TestParamInfo<RenameOverCase>& row) { return row.param.label; });

// Under every conflict policy the move is the file module's, and so is the error's wording.
class SourceCut : public TracedMove, public ::testing::WithParamInterface<const char*> {};

TEST_P(SourceCut, ASourceCutDuringItsCopyStaysAndTheRunStops) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the program as another user";
    // Another user's file in a directory the program's user may change: no lease can be taken on
    // it, so only the checks after the copy can see the cut.
    const std::string bytes = testsupport::PatternBytes(20 * MiB);
    WriteFile(Src("f"), bytes);
    const unsigned nobody = testsupport::UnprivilegedId;
    ASSERT_EQ(chmod(Root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(src_.c_str(), 0755), 0);
    ASSERT_EQ(chown(src_.c_str(), nobody, nobody), 0);
    ASSERT_EQ(chown(dst_.c_str(), nobody, nobody), 0);
    std::vector<std::string> argv = Flatten();
    argv.insert(argv.begin() + 1, std::string("--on-conflict=") + GetParam());
    TracedProgram run({"-e", "inject=sendfile,copy_file_range:delay_enter=2s:when=2"},
                      testsupport::AsUnprivileged(argv));
    TracedProgram::Stop stop;
    ASSERT_TRUE(run.WaitForStop(IsCopyCall, stop)) << "never held in its second copy call";
    ASSERT_EQ(truncate(Src("f").c_str(), static_cast<off_t>(MiB)), 0);
    EXPECT_EQ(run.Wait(), 1) << run.Output();
    EXPECT_EQ(BeforeSummary(run.Output()), ChangedLines(Src("f")));
    // The bytes of a copy taken back are not counted as copied.
    EXPECT_EQ(SummaryUpToTime(run.Output()),
              "zorvant-flatten: moved 0 entries, copied 0 B across filesystems, passed over 0 directories");
    EXPECT_EQ(ListNames(dst_), (std::vector<rtl::Path>{}));
    EXPECT_EQ(ReadFile(Src("f")), bytes.substr(0, MiB));
}

INSTANTIATE_TEST_SUITE_P(Policies, SourceCut, ::testing::Values("stop", "number", "skip", "path"),
                         [](const ::testing::TestParamInfo<const char*>& row) { return std::string(row.param); });

TEST_F(TracedMove, ASourceHeldOpenForWritingIsNotMoved) {
    WriteFile(Src("f"), "being written");
    const int writer = open(Src("f").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::string output;
    const int status = testsupport::RunProgram(Flatten(), &output);
    close(writer);
    EXPECT_EQ(status, 1) << output;
    EXPECT_NE(output.find("cannot open file " + Src("f")), std::string::npos) << output;
    EXPECT_EQ(ListNames(dst_), (std::vector<rtl::Path>{}));
    EXPECT_EQ(ReadFile(Src("f")), "being written");
}

TEST_F(TracedMove, AWriterArrivingDuringTheCopyBreaksItAndGoesOnAtOnce) {
    const std::string bytes = testsupport::PatternBytes(20 * MiB);
    WriteFile(Src("f"), bytes);
    TracedProgram run({"-e", "inject=sendfile,copy_file_range:delay_enter=3s:when=2"}, Flatten());
    TracedProgram::Stop stop;
    ASSERT_TRUE(run.WaitForStop(IsCopyCall, stop)) << "never held in its second copy call";
    // Another program opens the source for writing: its open waits until the lease is let go.
    const rtl::Path source = Src("f");
    const pid_t writer = fork();
    if (writer == 0) {
        const int fd = open(source.c_str(), O_WRONLY | O_CLOEXEC);
        _exit(fd >= 0 ? 0 : 1);
    }
    ASSERT_GT(writer, 0);
    // Only once the writer waits in its open, before the held copy goes on, is the order certain.
    bool waiting = false;
    for (int i = 0; i < 2000 && !waiting; ++i) {
        std::ifstream call("/proc/" + std::to_string(writer) + "/syscall");
        long number = -1;
        waiting = (call >> number) && number == SYS_openat;
        if (!waiting) usleep(1000);
    }
    EXPECT_TRUE(waiting) << "the writer's open did not wait for the lease";
    EXPECT_EQ(run.Wait(), 1) << run.Output();
    int status = -1;
    waitpid(writer, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(run.Output().find("cannot open file " + Src("f")), std::string::npos) << run.Output();
    EXPECT_EQ(ListNames(dst_), (std::vector<rtl::Path>{}));
    EXPECT_EQ(ReadFile(Src("f")), bytes);
}

// A directory of the file's name at the destination: the copy goes into it, built out of sight.
// The window's way with a directory at the name (the command line takes it for a taken name).
TEST_F(TracedMove, ACopyIntoADirectoryOfItsNameIsPlacedOnlyWhenComplete) {
    const std::string bytes = testsupport::PatternBytes(4 * MiB);
    WriteFile(Src("report.txt"), bytes);
    testsupport::MakeDir(Dst("report.txt"));
    // The module's copy writes in chunks of 8192 bytes: held at one of them, well into the file.
    TracedProgram held({"-e", "inject=write:delay_enter=3s:when=100"}, WindowRun());
    TracedProgram::Stop stop;
    const auto chunk = [](const TracedProgram::Stop& s) { return s.number == SYS_write && s.args[2] == 8192; };
    ASSERT_TRUE(held.WaitForStop(chunk, stop)) << "never held in a write of the copy";
    EXPECT_EQ(ListNames(Dst("report.txt")), (std::vector<rtl::Path>{}));
    kill(stop.pid, SIGKILL);
    held.Wait();
    EXPECT_EQ(ListNames(Dst("report.txt")), (std::vector<rtl::Path>{}));

    // Run through: the copy with fresh metadata (normal mode, the time of the copy); the source stays.
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, Src("report.txt").c_str(), old, 0), 0);
    ASSERT_EQ(chmod(Src("report.txt").c_str(), 0600), 0);
    const mode_t mask = umask(022);
    std::string output;
    const int status = testsupport::RunProgram(WindowRun(), &output);
    umask(mask);
    EXPECT_EQ(status, 0) << output;
    const rtl::Path copy = Dst("report.txt/report.txt");
    EXPECT_EQ(ReadFile(copy), bytes);
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_GT(st.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(ReadFile(Src("report.txt")), bytes);
    EXPECT_EQ(ListNames(Dst("report.txt")), (std::vector<rtl::Path>{"report.txt"}));
}

} // namespace

namespace {

// The process a thread of the stop belongs to, and its program's name as the system keeps it.
pid_t ProcessOf(pid_t thread) {
    std::ifstream status("/proc/" + std::to_string(thread) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Tgid:", 0) == 0) return static_cast<pid_t>(std::stol(line.substr(5)));
    return thread;
}

std::string CommandOf(pid_t process) {
    std::string name = ReadFile("/proc/" + std::to_string(process) + "/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

struct SecondRun {
    const char* label;
    // The second run's arguments: S its own source, D the held run's destination, J a journal to make.
    std::vector<std::string> argv;
    const char* role; // which of its directories it is refused: SOURCE, DESTINATION, or the window's text
};

} // namespace

// Two runs at once: while one run (the command line's or the window's) is held inside its first copy,
// a second run on its destination, the window's too, says which run holds it, exits 1 and touches
// nothing: no file moved, no journal made. Once the first has ended, the second goes.
TEST_F(TracedMove, ASecondRunOnADirectoryARunHoldsIsRefusedAndTouchesNothing) {
    const SecondRun seconds[] = {
        {"into the same destination", {ZORVANT_FLATTEN, "--journal", "J", "S", "D"}, "DESTINATION"},
        {"with the destination for its source", {ZORVANT_FLATTEN, "D", "S"}, "SOURCE"},
        {"a dry run", {ZORVANT_FLATTEN, "--dry-run", "S", "D"}, "DESTINATION"},
        {"the window's", {ZORVANT_WALK_HELPER, "S", "D"}, nullptr},
    };
    const rtl::Path other = At("other");
    testsupport::MakeDir(other);
    WriteFile(other + "/second", "second");
    for (const bool windowFirst : {false, true}) {
        SCOPED_TRACE(windowFirst ? "the window's run holds it" : "the command line's run holds it");
        WriteFile(Src("first"), testsupport::PatternBytes(64 * 1024));
        TracedProgram held({"-e", "inject=sendfile,copy_file_range:delay_enter=8s:when=1"},
                           windowFirst ? WindowRun() : Flatten());
        TracedProgram::Stop stop;
        ASSERT_TRUE(held.WaitForStop(IsCopyCall, stop)) << "never held in its first copy";
        const pid_t holder = ProcessOf(stop.pid);
        for (const SecondRun& second : seconds) {
            SCOPED_TRACE(second.label);
            std::vector<std::string> argv;
            for (const std::string& arg : second.argv)
                argv.push_back(arg == "S" ? other : arg == "D" ? dst_ : arg == "J" ? At("second.journal") : arg);
            std::string output;
            EXPECT_EQ(testsupport::RunProgram(argv, &output), 1) << output;
            if (second.role == nullptr) {
                EXPECT_EQ(output, "ﾌｧｲﾙ " + dst_ + " を作成できません\n");
            } else {
                // Refused the held run's destination, whichever of its own directories that is.
                EXPECT_EQ(output, "zorvant-flatten: " + std::string(second.role) + " '" + dst_ +
                                      "' is in use by another run, " + CommandOf(holder) + " (process " +
                                      std::to_string(holder) + "); nothing was done\n");
            }
            EXPECT_EQ(ReadFile(other + "/second"), "second");
            EXPECT_EQ(ListNames(other), (std::vector<rtl::Path>{"second"}));
            EXPECT_EQ(ListNames(dst_), (std::vector<rtl::Path>{}));
            EXPECT_FALSE(Exists(At("second.journal")));
        }
        EXPECT_TRUE(TracedProgram::StillStopped(stop)) << "the first run went on while the second ran";
        held.Signal(SIGKILL);
        held.Wait();
    }
    // No run holds it now: the second run goes.
    std::string output;
    EXPECT_EQ(testsupport::RunProgram({ZORVANT_FLATTEN, other, dst_}, &output), 0) << output;
    EXPECT_EQ(ReadFile(Dst("second")), "second");
}
