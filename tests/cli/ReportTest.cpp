// What the real zorvant-flatten tells its user: the summary line, -v and -q, the help, output it cannot write.
#include "FlattenRun.h"

#include <algorithm>

namespace {

using namespace clitest;

// Standard output replaced in the child by /dev/full, where every write fails with ENOSPC.
void OutputToFullDevice()
{
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0)
        ::_exit(125);
}

// Standard output replaced in the child by a pipe whose reader has already gone.
void OutputToClosedPipe()
{
    int ends[2];
    if (::pipe(ends) != 0 || ::dup2(ends[1], STDOUT_FILENO) < 0)
        ::_exit(125);
    ::close(ends[0]);
}

TEST_F(FlattenTest, VerboseNamesEachMoveAsItIsMade)
{
    WriteFile(src_ + "/a", "a");
    WriteFile(src_ + "/b", "b");
    WriteFile(dst_ + "/b", "stood here");

    const Outcome run = RunFlatten(root_, {"-v", "--on-conflict=number", src_, dst_});

    EXPECT_EQ(run.status, 0) << run.err;
    // In walk order, each under the name it took.
    std::vector<Bytes> lines;
    for (std::size_t at = 0, end; (end = run.out.find('\n', at)) != Bytes::npos; at = end + 1)
        lines.push_back(run.out.substr(at, end - at));
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<Bytes>{src_ + "/a -> " + dst_ + "/a", src_ + "/b -> " + dst_ + "/b (2)"}));
    EXPECT_EQ(SummaryLine(run.err),
              "zorvant-flatten: moved 2 entries, copied 0 B across filesystems, passed over 0 directories, in # s\n");
}

TEST_F(FlattenTest, QuietSaysOnlyWhatWentWrong)
{
    WriteFile(src_ + "/a", "a");
    const Outcome done = RunFlatten(root_, {"--quiet", src_, dst_});
    EXPECT_EQ(done.status, 0);
    EXPECT_EQ(done.err, "");
    EXPECT_EQ(done.out, "");

    WriteFile(src_ + "/a", "again");
    const Outcome failed = RunFlatten(root_, {"-q", src_, dst_});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, CreateErrorLine(dst_ + "/a") + Cause(EEXIST));
}

TEST_F(FlattenTest, DryRunEndsWithItsSummaryLine)
{
    MakeDir(src_ + "/sub");
    WriteFile(src_ + "/sub/a", "a");
    WriteFile(src_ + "/b", "b");

    const Outcome dry = RunFlatten(root_, {"--dry-run", src_, dst_});

    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(BeforeSummary(dry.err), "");
    const Bytes summary = SummaryLine(dry.err);
    EXPECT_EQ(summary.rfind("zorvant-flatten: dry run: 2 entries would be moved, 0 B of them copied across "
                            "filesystems (the destination has ", 0), 0u) << dry.err;
    EXPECT_NE(summary.find(" free), 0 directories passed over, in # s\n"), Bytes::npos) << dry.err;
}

TEST_F(FlattenTest, NoTerminalSequencesWhereTheTerminalIsDumb)
{
    WriteFile(src_ + "/a", "a");

    const std::optional<Outcome> terminal = RunOnTerminal(root_, {src_, dst_}, 80, "dumb");
    if (!terminal)
        GTEST_SKIP() << "no pseudo-terminal available";

    EXPECT_EQ(terminal->status, 0);
    // No progress line, which only terminal sequences could redraw: the summary alone.
    EXPECT_EQ(BeforeSummary(terminal->err), "");
    EXPECT_NE(SummaryLine(terminal->err), "");
    EXPECT_EQ(terminal->err.find_first_of("\r\x1b"), Bytes::npos) << terminal->err;
}

struct BrokenOutputCase {
    const char* label;
    std::vector<Bytes> args; // SRC and DST stand for the test's directories
    void (*output)();
    int status;
    Bytes err; // standard error, all of it
};

void PrintTo(const BrokenOutputCase& row, std::ostream* os)
{
    *os << row.label;
}

class BrokenOutputTest : public FlattenTest, public ::testing::WithParamInterface<BrokenOutputCase> {};

// Output that cannot be written is an error (a closed pipe ends the program quietly, as it ends the
// pipeline's other writers), and it ends a run before its next entry.
TEST_P(BrokenOutputTest, EndsTheRunAndSaysSoUnlessTheReaderWentAway)
{
    for (const char* name : {"/a", "/b", "/c"})
        WriteFile(src_ + name, name);
    std::vector<Bytes> args;
    for (const Bytes& arg : GetParam().args)
        args.push_back(arg == "SRC" ? src_ : arg == "DST" ? dst_ : arg);

    const Outcome run = RunFlatten(root_, args, GetParam().output);

    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_EQ(run.err, GetParam().err);
    // A dry run touches nothing; a verbose run stops after the move it could not name.
    const bool dry = args.front() == "--dry-run";
    EXPECT_EQ(Snapshot(dst_).size(), dry || args.front() == "--help" ? 0u : 1u);
}

const Bytes NoSpace = Bytes("zorvant-flatten: standard output cannot be written: ") + std::strerror(ENOSPC) + "\n";

INSTANTIATE_TEST_SUITE_P(Outputs, BrokenOutputTest, ::testing::Values(
    BrokenOutputCase{"DryRunToFullDevice", {"--dry-run", "SRC", "DST"}, OutputToFullDevice, 1, NoSpace},
    BrokenOutputCase{"HelpToFullDevice", {"--help"}, OutputToFullDevice, 1, NoSpace},
    BrokenOutputCase{"VerboseRunToFullDevice", {"-v", "SRC", "DST"}, OutputToFullDevice, 1, NoSpace},
    BrokenOutputCase{"DryRunToClosedPipe", {"--dry-run", "SRC", "DST"}, OutputToClosedPipe, 128 + SIGPIPE, ""},
    BrokenOutputCase{"VerboseRunToClosedPipe", {"-v", "SRC", "DST"}, OutputToClosedPipe, 128 + SIGPIPE, ""}),
    [](const ::testing::TestParamInfo<BrokenOutputCase>& row) { return row.param.label; });

TEST_F(FlattenTest, HelpFitsATerminalAndListsEveryOption)
{
    const Outcome help = RunFlatten(root_, {"-h"});

    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out, RunFlatten(root_, {"--help"}).out);
    std::size_t lines = 0;
    for (std::size_t at = 0, end; (end = help.out.find('\n', at)) != Bytes::npos; at = end + 1, ++lines)
        EXPECT_LT(end - at, 80u) << help.out.substr(at, end - at);
    EXPECT_LE(lines, 40u);
    for (const char* option : {"--dry-run", "-0, --null", "--on-conflict=POLICY", "--path-separator=SEP",
                               "--journal=FILE", "--undo FILE", "--resume FILE", "-v, --verbose", "-q, --quiet",
                               "-h, --help", "--version", "man zorvant-flatten"})
        EXPECT_NE(help.out.find(option), Bytes::npos) << option;
}

TEST_F(FlattenTest, ALongOptionMayBeShortened)
{
    WriteFile(src_ + "/a", "a");

    const Outcome dry = RunFlatten(root_, {"--dry", "--on=number", src_, dst_});
    const Outcome ambiguous = RunFlatten(root_, {"--ver", src_, dst_});

    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(dry.out, src_ + "/a\t" + dst_ + "/a\n");
    EXPECT_EQ(ambiguous.status, 2);
    EXPECT_EQ(ambiguous.err, "zorvant-flatten: option '--ver' is ambiguous: --verbose, --version\n"
                             "Try 'zorvant-flatten --help' for more information.\n");
}

} // namespace
