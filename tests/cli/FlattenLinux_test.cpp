// Runs the real zorvant-flatten under what only Linux lets a test bring about: threads that fail, writers at the removal, full disks, few descriptors.
#include "tests/support/FlattenRun.h"

#include <sys/syscall.h>

namespace {

using namespace clitest;

// Builds directories × files small files below src, each holding its own name; what was built.
std::map<Bytes, Bytes> BuildTree(const Bytes& src, int directories, int files) {
    std::map<Bytes, Bytes> built;
    for (int d = 0; d < directories; ++d) {
        const Bytes directory = "/directory-" + std::to_string(d);
        MakeDir(src + directory);
        for (int f = 0; f < files; ++f) {
            // Longer than a string keeps in place, so that each file's handling allocates.
            const Bytes name = "/file-with-a-long-name-" + std::to_string(d) + "-" + std::to_string(f);
            WriteFile(src + directory + name, name);
            built[directory + name] = name;
        }
    }
    return built;
}

// Every file built below src is at dst under its name, or still at src, or both with the same bytes;
// nothing else is left at either end (no copy under a name of the program's own, no source set aside).
void ExpectNothingLost(const std::map<Bytes, Bytes>& built, const Bytes& src, const Bytes& dst) {
    std::map<Bytes, Bytes> left = Snapshot(src);
    std::map<Bytes, Bytes> arrived = Snapshot(dst);
    for (const auto& [path, content] : built) {
        const Bytes name = path.substr(path.rfind('/'));
        const bool there = arrived.count(name) != 0;
        const bool stayed = left.count(path) != 0;
        EXPECT_TRUE(there || stayed) << path << " is lost";
        if (there) {
            EXPECT_EQ(arrived[name], content) << name;
        }
        if (stayed) {
            EXPECT_EQ(left[path], content) << path;
        }
        arrived.erase(name);
        left.erase(path);
    }
    for (const auto& [path, content] : left) EXPECT_EQ(content, "<dir>") << "left at the source: " << path;
    EXPECT_TRUE(arrived.empty()) << "left at the destination: " << arrived.begin()->first;
}

// A test case's name from its label.
Bytes CaseName(const char* label) {
    Bytes name;
    for (const char c : Bytes(label)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

struct ThreadFailureCase {
    const char* label;
    const char*
        plan; // which allocation fails (the preloaded library's ZORVANT_TEST_FAIL_ALLOCATION); null: no thread can be had
    std::vector<Bytes> options; // "JOURNAL" stands for a journal in the test's directory
    int files;                  // per directory, of four
    int status;
    const char* says; // what the run says on stderr when it stops
};

void PrintTo(const ThreadFailureCase& row, std::ostream* os) {
    *os << row.label;
}

class ThreadFailureTest : public FlattenTest, public ::testing::WithParamInterface<ThreadFailureCase> {};

// Whichever thread of the engine runs out of memory, the program ends as for any failure (exit 1, the
// failure said), or completes where the failure only cost a copy made ahead; it never aborts, and every
// file is at one end or both. Where no thread at all can be had, the run does everything on its own thread.
TEST_P(ThreadFailureTest, EndsAsAFailureNeverAnAbortAndLosesNoFile) {
    const ThreadFailureCase& row = GetParam();
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes src = scratch.Path() + "/src";
    MakeDir(src);
    const std::map<Bytes, Bytes> built = BuildTree(src, 4, row.files);
    std::vector<Bytes> args;
    for (const Bytes& option : row.options) args.push_back(option == "JOURNAL" ? root_ + "/journal" : option);
    args.push_back(src);
    args.push_back(dst_);

    const Outcome run = RunFlatten(root_, args, [&row] {
        ::setenv("LD_PRELOAD", ZORVANT_FAIL_ALLOCATION, 1);
        if (row.plan != nullptr) ::setenv("ZORVANT_TEST_FAIL_ALLOCATION", row.plan, 1);
        else ::setenv("ZORVANT_TEST_NO_THREADS", "1", 1);
    });

    ASSERT_NE(run.err.find(row.plan != nullptr ? "test: allocation failed" : "test: no thread to be had"), Bytes::npos)
        << "the failure never came:\n"
        << run.err;
    EXPECT_EQ(run.status, row.status) << run.err;
    if (row.status != 0) {
        EXPECT_NE(run.err.find(row.says), Bytes::npos) << run.err;
    }
    ExpectNothingLost(built, src, dst_);
}

INSTANTIATE_TEST_SUITE_P(
    EachThread, ThreadFailureTest,
    ::testing::Values(
        // The walk's thread fails while the threads removing a group's sources run (the only other
        // threads: nothing is copied ahead, and the group is too small for a writeback of its own).
        ThreadFailureCase{
            "the walk's thread while sources are removed", "walk@*:1", {"--jobs=0"}, 300, 1, "out of memory"},
        ThreadFailureCase{"the walk's thread while the group is written back",
                          "walk@writeback:1",
                          {"--jobs=0"},
                          600,
                          1,
                          "out of memory"},
        ThreadFailureCase{"a thread removing sources", "remove-sources:1", {"--jobs=0"}, 300, 1, "out of memory"},
        // A copy made ahead that fails is made again by its own move.
        ThreadFailureCase{"a thread copying ahead, at its first copy", "copy-ahead:1", {"--jobs=2"}, 300, 0, ""},
        ThreadFailureCase{"a thread copying ahead, later", "copy-ahead:40", {"--jobs=4"}, 300, 0, ""},
        ThreadFailureCase{"the journal's thread",
                          "journal-format:1",
                          {"--journal", "JOURNAL"},
                          300,
                          1,
                          "cannot be written: Cannot allocate memory"},
        ThreadFailureCase{"no thread at all", nullptr, {"--journal", "JOURNAL", "--jobs=4"}, 600, 0, ""}),
    [](const ::testing::TestParamInfo<ThreadFailureCase>& each) { return CaseName(each.param.label); });

// How many threads copy ahead, by the options given.
struct JobsCase {
    const char* label;
    std::vector<Bytes> options;
};

void PrintTo(const JobsCase& row, std::ostream* os) {
    *os << row.label;
}

const auto EveryJobsCase = ::testing::Values(JobsCase{"each file copied as it is moved", {"--jobs=0"}},
                                             JobsCase{"files copied ahead", {}});

class WriterAtRemovalTest : public FlattenTest, public ::testing::WithParamInterface<JobsCase> {};

// Another program opens a source for writing after its copy was named, before its group removes the
// sources, and writes once the run has ended: the source stays where it is, with what was written, the
// run says so (exit 1, naming it), and its copy stands too. The run is held as it sets that source aside.
TEST_P(WriterAtRemovalTest, ASourceOpenedForWritingBeforeItsRemovalStaysWithWhatIsWrittenNext) {
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes src = scratch.Path() + "/src";
    MakeDir(src);
    MakeDir(src + "/d");
    std::map<Bytes, Bytes> expected;
    for (int f = 0; f < 20; ++f) {
        const Bytes name = "f" + std::to_string(f);
        WriteFile(src + "/d/" + name, "old " + name);
        expected["/" + name] = "old " + name;
    }
    std::vector<Bytes> argv{ZORVANT_FLATTEN};
    argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
    argv.insert(argv.end(), {src, dst_});
    // The walk's second rename: its first found that the destination lies on another filesystem, and
    // every later one sets a source aside just before it goes, once every copy of the group is durable.
    testsupport::TracedProgram run({"-e", "inject=renameat2:delay_enter=3s:when=2"}, argv);
    // Strace stops the program at every renameat2 it traces, held or not: the held one sets a source aside.
    const auto settingAside = [](const testsupport::TracedProgram::Stop& s) {
        return s.number == SYS_renameat2 &&
               testsupport::TracedProgram::ReadString(s.pid, s.args[3]).rfind(".zorvant-gone-", 0) == 0;
    };
    testsupport::TracedProgram::Stop stop;
    ASSERT_TRUE(run.WaitForStop(settingAside, stop)) << "never held at a removal";
    const Bytes name = testsupport::TracedProgram::ReadString(stop.pid, stop.args[1]);
    EXPECT_EQ(Snapshot(dst_), expected) << "not every copy stands before the first removal";
    const int writer = ::open((src + "/d/" + name).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    ASSERT_TRUE(testsupport::TracedProgram::StillStopped(stop)) << "the run went on before the writer came";
    const int status = run.Wait();
    EXPECT_EQ(::write(writer, " and more", 9), 9);
    ::close(writer);

    EXPECT_EQ(status, 1) << run.Output();
    EXPECT_NE(run.Output().find("cannot move " + src + "/d/" + name + ".\n"), Bytes::npos) << run.Output();
    EXPECT_NE(run.Output().find(std::strerror(EBUSY)), Bytes::npos) << run.Output();
    EXPECT_EQ(Snapshot(dst_), expected);
    EXPECT_EQ(Snapshot(src), (std::map<Bytes, Bytes>{{"/d", "<dir>"}, {"/d/" + name, "old " + name + " and more"}}));
}

INSTANTIATE_TEST_SUITE_P(EachWay, WriterAtRemovalTest, EveryJobsCase,
                         [](const ::testing::TestParamInfo<JobsCase>& each) { return CaseName(each.param.label); });

// The names of a directory in the order its listing gives them.
std::vector<Bytes> ListingOrder(const Bytes& directory) {
    std::vector<Bytes> names;
    DIR* listing = ::opendir(directory.c_str());
    if (listing == nullptr) return names;
    while (const dirent* entry = ::readdir(listing)) {
        if (Bytes(entry->d_name) != "." && Bytes(entry->d_name) != "..") names.push_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

// Each entry below root by relative path, with its size: what two runs' ends are compared by.
std::map<Bytes, off_t> Sizes(const Bytes& root) {
    std::map<Bytes, off_t> sizes;
    for (const Bytes& name : ListingOrder(root)) {
        struct stat st {};
        ::lstat((root + "/" + name).c_str(), &st);
        sizes["/" + name] = S_ISDIR(st.st_mode) ? -1 : st.st_size;
    }
    return sizes;
}

// How a run ended: its status, and what it left at either end.
struct RunEnd {
    int status = -1;
    std::map<Bytes, off_t> source;
    std::map<Bytes, off_t> destination;
};

// A nearly full destination (a memory filesystem of 40 MiB holding n0 to n99, empty) and a source of a
// (1 KiB), big (30 MiB), then n99 to n0 (1 MiB each, skipped for their taken names): with or without
// copies made ahead, a run meets the full disk exactly alike. Without them it moves a and big and lists
// the rest as skipped (exit 3), as its dry run says; copies of the skipped files made ahead must not take
// the room that big needs.
TEST_F(FlattenTest, ANearlyFullDestinationEndsAlikeWithAndWithoutCopiesMadeAhead) {
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    const Bytes big(30 << 20, 'b');
    std::vector<RunEnd> ends;
    for (const std::vector<Bytes>& options : {std::vector<Bytes>{"--jobs=0"}, std::vector<Bytes>{}}) {
        const Bytes small = root_ + "/small" + std::to_string(ends.size());
        const Bytes src = scratch.Path() + "/src" + std::to_string(ends.size());
        MakeDir(small);
        MakeDir(src);
        if (::mount("zorvant-test", small.c_str(), "tmpfs", 0, "size=40m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
        struct Unmount {
            Bytes path;
            ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
        } unmount{small};
        std::vector<Bytes> order{"a", "big"};
        for (int n = 0; n < 100; ++n) {
            WriteFile(small + "/n" + std::to_string(n), "");
            WriteFile(src + "/n" + std::to_string(n), Bytes(1 << 20, 'n'));
            order.insert(order.begin() + 2, "n" + std::to_string(n));
        }
        WriteFile(src + "/big", big);
        WriteFile(src + "/a", Bytes(1024, 'a'));
        // The walk takes the listing's order: this case needs a and big before the files to be skipped.
        if (ListingOrder(src) != order) GTEST_SKIP() << "the source's filesystem lists its entries in another order";
        std::vector<Bytes> args{"--on-conflict=skip"};
        args.insert(args.end(), options.begin(), options.end());
        args.insert(args.end(), {src, small});

        const Outcome run = RunFlatten(root_, args);

        ends.push_back({run.status, Sizes(src), Sizes(small)});
        EXPECT_EQ(run.status, 3) << (options.empty() ? "default" : options[0]) << ": " << run.err;
        EXPECT_TRUE(ReadFile(small + "/big") == big) << "big did not arrive whole";
    }
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].status, ends[0].status);
    EXPECT_EQ(ends[1].source, ends[0].source);
    EXPECT_EQ(ends[1].destination, ends[0].destination);
    EXPECT_EQ(ends[0].destination.size(), 102u);
    EXPECT_EQ(ends[0].source.size(), 100u);
}

class FewDescriptorsTest : public FlattenTest, public ::testing::WithParamInterface<const char*> {};

// A deep tree under a low open-file limit (200, soft and hard): 150 levels, one descriptor each, leave
// the copies made ahead little room, and less the deeper the walk goes; whatever threads copy ahead,
// every file arrives and the run completes, as it does copying each file as it is moved.
TEST_P(FewDescriptorsTest, ADeepTreeUnderALowLimitMovesEveryFile) {
    const testsupport::OtherFilesystemDirectory scratch(root_);
    if (scratch.Path().empty()) GTEST_SKIP() << scratch.Why();
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_max < 200) GTEST_SKIP() << "the hard open-file limit is " << limit.rlim_max;
    const Bytes src = scratch.Path() + "/src";
    Bytes level = src;
    MakeDir(level);
    std::map<Bytes, Bytes> expected;
    for (int depth = 0; depth < 150; ++depth) {
        level += "/d";
        MakeDir(level);
        for (int f = 0; f < 20; ++f) {
            const Bytes name = "f" + std::to_string(depth) + "-" + std::to_string(f);
            WriteFile(level + "/" + name, name);
            expected["/" + name] = name;
        }
    }

    const Outcome run = RunFlatten(root_, {GetParam(), src, dst_}, [] {
        const rlimit low{200, 200};
        ::setrlimit(RLIMIT_NOFILE, &low);
    });

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Snapshot(dst_), expected);
}

INSTANTIATE_TEST_SUITE_P(EachJobs, FewDescriptorsTest, ::testing::Values("--jobs=0", "--jobs=2", "--jobs=4"),
                         [](const ::testing::TestParamInfo<const char*>& each) { return CaseName(each.param + 2); });

// An undo puts a file back only under its own name: a directory made at the source's name while the
// undo is about to rename the file there is a taken name, and the undo stops naming it, where the
// window's way would copy the file into the directory and count it put back.
TEST_F(FlattenTest, AnUndoNeverCopiesAFileIntoADirectoryMadeAtItsName) {
    if (const std::string why = testsupport::WhyNoTracing(); !why.empty()) GTEST_SKIP() << why;
    MakeDir(src_ + "/a");
    WriteFile(src_ + "/a/name", "a-name");
    const Bytes journal = root_ + "/run.journal";
    const Outcome run = RunFlatten(root_, {"--journal", journal, src_, dst_});
    ASSERT_EQ(run.status, 0) << run.err;
    // The undo's first rename puts the file back: held at its entry while the directory is made.
    testsupport::TracedProgram undo({"-e", "inject=renameat2:delay_enter=8s:when=1"},
                                    {ZORVANT_FLATTEN, "--undo", journal});
    testsupport::TracedProgram::Stop stop;
    ASSERT_TRUE(
        undo.WaitForStop([](const testsupport::TracedProgram::Stop& s) { return s.number == SYS_renameat2; }, stop))
        << "never held at its rename";
    MakeDir(src_ + "/a/name");
    ASSERT_TRUE(testsupport::TracedProgram::StillStopped(stop)) << "the undo went on before the directory was made";
    const int status = undo.Wait();

    EXPECT_EQ(status, 1) << undo.Output();
    EXPECT_NE(undo.Output().find("cannot create file " + src_ + "/a/name.\n"), Bytes::npos) << undo.Output();
    EXPECT_EQ(Snapshot(src_), (std::map<Bytes, Bytes>{{"/a", "<dir>"}, {"/a/name", "<dir>"}}));
    EXPECT_EQ(Snapshot(dst_), (std::map<Bytes, Bytes>{{"/name", "a-name"}}));
}

} // namespace
