// The walk on POSIX: directories with further bits, links, FIFOs, raw names, roots, two filesystems.
#include "walk/Walk.h"

#include "FmxUtils/FmxUtils.h"

#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace {

using testsupport::ErrorOf;
using testsupport::Exists;
using testsupport::ListNames;
using testsupport::MakeDir;
using testsupport::ReadFile;
using testsupport::RunGuarded;
using testsupport::WriteFile;

using Names = std::vector<rtl::Path>;

class WalkPosix : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        MakeDir(At("src"));
        MakeDir(At("dst"));
    }
};

TEST_F(WalkPosix, HiddenAndReadOnlyDirectoriesAreHandedOverWhole) {
    MakeDir(At("src/.hidden"));
    WriteFile(At("src/.hidden/in"), "H");
    MakeDir(At("src/locked"));
    WriteFile(At("src/locked/in"), "L");
    chmod(At("src/locked").c_str(), 0555);
    WriteFile(At("src/.dotfile"), "D");
    walk::checkf(At("src"), walk::FixedDestination(At("dst")));
    EXPECT_EQ(ListNames(At("dst")), (Names{".dotfile", ".hidden", "locked"}));
    EXPECT_EQ(ReadFile(At("dst/.hidden/in")), "H");
    EXPECT_EQ(ReadFile(At("dst/locked/in")), "L");
    EXPECT_EQ(ListNames(At("src")), (Names{}));
}

TEST_F(WalkPosix, LinksAreMovedAsLinksAndNeverFollowed) {
    MakeDir(At("outside"));
    WriteFile(At("outside/keep"), "K");
    ASSERT_EQ(symlink(At("outside").c_str(), At("src/out").c_str()), 0);
    ASSERT_EQ(symlink(".", At("src/loop").c_str()), 0);
    walk::checkf(At("src"), walk::FixedDestination(At("dst")));
    EXPECT_EQ(ListNames(At("dst")), (Names{"loop", "out"}));
    EXPECT_EQ(ListNames(At("outside")), (Names{"keep"}));
    EXPECT_EQ(rtl::GetEntryAttributes(At("dst/out")), rtl::faReparsePoint);
}

// Stands for another program: once the walk is about to relocate the first entry of SRC/sub, it
// renames sub aside and puts a link to another directory in its place.
class SwapForLink final : public walk::WalkObserver {
public:
    SwapForLink(rtl::Path sub, rtl::Path outside) : sub_(std::move(sub)), outside_(std::move(outside)) {}
    void Relocating(const rtl::Path& source) override {
        if (swapped || source.compare(0, sub_.size() + 1, sub_ + "/") != 0) return;
        swapped = rename(sub_.c_str(), (sub_ + ".old").c_str()) == 0 && symlink(outside_.c_str(), sub_.c_str()) == 0;
    }
    bool swapped = false;

private:
    rtl::Path sub_;
    rtl::Path outside_;
};

// The tree of the swap: SRC/sub and an outside directory holding the same names, one of mode 0600.
void MakeSwapTree(const std::function<rtl::Path(const rtl::Path&)>& src, const rtl::Path& outside) {
    MakeDir(src("sub"));
    MakeDir(outside);
    for (const char* name : {"a", "b", "c", "d"}) {
        WriteFile(src("sub/") + name, std::string("in ") + name);
        WriteFile(outside + "/" + name, std::string("outside ") + name);
    }
    chmod((outside + "/b").c_str(), 0600);
}

TEST_F(WalkPosix, ADirectorySwappedForALinkWhileTheWalkIsInsideLeadsNowhereOutside) {
    const auto src = [&](const rtl::Path& name) { return At("src/" + name); };
    MakeSwapTree(src, At("outside"));
    SwapForLink observer(At("src/sub"), At("outside"));
    EXPECT_EQ(walk::checkf(At("src"), walk::FixedDestination(At("dst")), &observer), walk::WalkEnd::Completed);
    ASSERT_TRUE(observer.swapped);
    EXPECT_EQ(ListNames(At("outside")), (Names{"a", "b", "c", "d"}));
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_EQ(ReadFile(At("outside/") + name), std::string("outside ") + name);
        // Every file of the directory the walk had opened arrived, from wherever its name went.
        EXPECT_EQ(ReadFile(At("dst/") + name), std::string("in ") + name);
    }
    EXPECT_EQ(ListNames(At("src/sub.old")), (Names{}));
}

TEST_F(WalkPosix, AFifoIsRenamedOnOneFilesystemWithoutWaiting) {
    ASSERT_EQ(mkfifo(At("src/fifo").c_str(), 0644), 0);
    const int status = RunGuarded([&] {
        walk::checkf(At("src"), walk::FixedDestination(At("dst")));
        return 0;
    });
    EXPECT_EQ(status, 0) << "128 + SIGALRM means the walk waited on the FIFO";
    EXPECT_EQ(rtl::GetEntryAttributes(At("dst/fifo")), rtl::faSysFile);
}

TEST_F(WalkPosix, NamesThatAreNotUtf8AreMovedByteForByte) {
    const rtl::Path dir = "\xff\xfe";
    const rtl::Path name = "caf\xe9.txt";
    MakeDir(At("src/" + dir));
    WriteFile(At("src/" + dir + "/" + name), "latin-1");
    walk::checkf(At("src"), walk::FixedDestination(At("dst")));
    EXPECT_EQ(ListNames(At("dst")), (Names{name}));
    EXPECT_EQ(ReadFile(At("dst/" + name)), "latin-1");
}

TEST_F(WalkPosix, ARootAsSourceAndAsDestination) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make the test directory the root (chroot)";
    WriteFile(At("src/a"), "A");
    MakeDir(At("src/d"));
    WriteFile(At("src/d/b"), "B");
    WriteFile(At("top"), "T");
    const int status = RunGuarded([&] {
        if (chroot(Root().c_str()) != 0 || chdir("/") != 0) return 3;
        // Into the root: "/" + "/" + name, normalised to one separator.
        walk::checkf("/src", walk::FixedDestination("/"));
        // From the root into one of its directories, which the walk then meets as a sub-directory.
        walk::checkf("/", walk::FixedDestination("/dst"));
        return 0;
    });
    ASSERT_EQ(status, 0);
    EXPECT_EQ(ListNames(At("dst")), (Names{"a", "b", "top"}));
    EXPECT_EQ(ListNames(Root()), (Names{"dst", "src"}));
}

// The sources on another filesystem than the destination, or a skip where the machine has only one.
class WalkAcrossFilesystems : public testsupport::CrossFilesystemTest {
protected:
    rtl::Path Src(const rtl::Path& name = {}) const { return name.empty() ? OtherRoot() : Other(name); }
};

TEST_F(WalkAcrossFilesystems, MovesEveryFileAndRemovesEverySourceByTheEnd) {
    MakeDir(Src("d"));
    for (int i = 0; i < 300; ++i)
        WriteFile(Src("d/f" + std::to_string(i)), testsupport::PatternBytes(static_cast<std::size_t>(i * 37)));
    WriteFile(Src("exec"), "#!/bin/sh\n");
    chmod(Src("exec").c_str(), 0750);
    const struct timespec times[2] = {{1600000000, 111111111}, {1500000000, 222222222}};
    utimensat(AT_FDCWD, Src("exec").c_str(), times, 0);

    walk::checkf(Src(), walk::FixedDestination(Root()));

    EXPECT_EQ(ListNames(Src("d")), (Names{}));
    EXPECT_FALSE(Exists(Src("exec")));
    EXPECT_EQ(ListNames(Root()).size(), 301u) << "a temporary was left behind, or a file is missing";
    struct stat st {};
    ASSERT_EQ(stat(At("exec").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 222222222);
    EXPECT_EQ(ReadFile(At("f299")), testsupport::PatternBytes(299 * 37));
}

TEST_F(WalkAcrossFilesystems, AnErrorLeavesEveryFileInExactlyOnePlace) {
    for (const char* name : {"a", "b", "c", "taken", "e", "f"}) WriteFile(Src(name), name);
    WriteFile(At("taken"), "old");
    EXPECT_EQ(ErrorOf([&] { walk::checkf(Src(), walk::FixedDestination(Root())); }),
              "EFCreateError: ﾌｧｲﾙ " + At("taken") + " を作成できません");
    EXPECT_EQ(ReadFile(At("taken")), "old");
    EXPECT_EQ(ReadFile(Src("taken")), "taken");
    // The moves done before the error are complete: the copy stands and its source is gone.
    for (const char* name : {"a", "b", "c", "e", "f"}) {
        EXPECT_NE(Exists(Src(name)), Exists(At(name))) << name;
    }
}

TEST_F(WalkAcrossFilesystems, AFifoEndsTheRunWithAnOpenErrorWithoutWaiting) {
    ASSERT_EQ(mkfifo(Src("fifo").c_str(), 0644), 0);
    const rtl::Path fifo = Src("fifo");
    const rtl::Path root = Root();
    const int status = RunGuarded([&] {
        const std::string error = ErrorOf([&] { walk::checkf(Src(), walk::FixedDestination(root)); });
        return error == "EFOpenError: ﾌｧｲﾙ " + fifo + " は開けません" ? 0 : 1;
    });
    EXPECT_EQ(status, 0) << "128 + SIGALRM means the walk waited on the FIFO";
    EXPECT_TRUE(Exists(fifo));
    EXPECT_EQ(ListNames(Root()), (Names{}));
}

TEST_F(WalkAcrossFilesystems, SourcesAreRemovedFromTheDirectoryTheWalkOpenedNotThroughALink) {
    MakeDir(Src("tree"));
    const auto src = [&](const rtl::Path& name) { return Src("tree/" + name); };
    MakeSwapTree(src, Src("outside"));
    SwapForLink observer(Src("tree/sub"), Src("outside"));
    EXPECT_EQ(walk::checkf(Src("tree"), walk::FixedDestination(Root()), &observer), walk::WalkEnd::Completed);
    ASSERT_TRUE(observer.swapped);
    for (const char* name : {"a", "b", "c", "d"}) {
        EXPECT_EQ(ReadFile(Src("outside/") + name), std::string("outside ") + name);
        EXPECT_EQ(ReadFile(At(name)), std::string("in ") + name);
    }
    // The copies were made from, and their sources removed in, the directory that was opened.
    EXPECT_EQ(ListNames(Src("tree/sub.old")), (Names{}));
}

// Asks to stop once the walk has told of any copied byte: a copy is under way then.
class StopWhenCopying final : public walk::WalkObserver {
public:
    void Relocating(const rtl::Path& source) override { seen.push_back(source); }
    void Progress(std::uint64_t bytesCopied) override {
        told = std::max(told, bytesCopied);
        last = bytesCopied;
    }
    bool StopRequested() override { return told > 0; }
    Names seen;
    std::uint64_t told = 0; // the most told
    std::uint64_t last = 0; // the last told
};

TEST_F(WalkAcrossFilesystems, AStopDuringACopyEndsTheWalkWithEarlierMovesComplete) {
    WriteFile(Src("a"), "");
    MakeDir(Src("d"));
    const std::string big = testsupport::PatternBytes(64u << 20);
    WriteFile(Src("d/big"), big);
    StopWhenCopying observer;
    EXPECT_EQ(walk::checkf(Src(), walk::FixedDestination(Root()), &observer), walk::WalkEnd::Stopped);
    EXPECT_GT(observer.told, 0u);
    // The stopped copy's bytes count no more: none of them arrived.
    EXPECT_EQ(observer.last, 0u);
    EXPECT_EQ(ReadFile(Src("d/big")), big);
    EXPECT_FALSE(Exists(At("big")));
    // An empty file copies no byte and does not stop the walk; if it came first, it is moved whole.
    EXPECT_NE(Exists(Src("a")), Exists(At("a")));
    EXPECT_EQ(ListNames(Root()).size(), Exists(At("a")) ? 1u : 0u) << "a temporary was left behind";
}

// Asks to stop once the walk has told of so many entries.
class StopAfterEntries final : public walk::WalkObserver {
public:
    explicit StopAfterEntries(std::size_t count) : count_(count) {}
    void Relocating(const rtl::Path& source) override { seen.push_back(source); }
    bool StopRequested() override { return seen.size() >= count_; }
    Names seen;

private:
    std::size_t count_;
};

// Files copied ahead of a stop are never named: the entries the walk told of are moved whole, every
// other one stays at its source, and nothing else is left at either end.
TEST_F(WalkAcrossFilesystems, AStopWhileFilesAreCopiedAheadNamesNoneOfThem) {
    for (int d = 0; d < 3; ++d) {
        MakeDir(Src("d" + std::to_string(d)));
        for (int f = 0; f < 100; ++f) {
            const rtl::Path name = "d" + std::to_string(d) + "/f" + std::to_string(d * 100 + f);
            WriteFile(Src(name), testsupport::PatternBytes(static_cast<std::size_t>(f * 41)));
        }
    }
    std::size_t arrivedBefore = 0;
    for (const unsigned workers : {1u, 4u}) {
        SCOPED_TRACE(std::to_string(workers) + " threads copying ahead");
        StopAfterEntries observer(100);
        EXPECT_EQ(walk::checkf(Src(), walk::FixedDestination(Root()), &observer, nullptr, workers),
                  walk::WalkEnd::Stopped);
        ASSERT_EQ(observer.seen.size(), 100u);
        for (const rtl::Path& source : observer.seen) {
            EXPECT_FALSE(Exists(source)) << source;
            EXPECT_TRUE(Exists(At(rtl::ExtractEntryName(source)))) << source;
        }
        std::size_t left = 0;
        for (int d = 0; d < 3; ++d) left += ListNames(Src("d" + std::to_string(d))).size();
        const std::size_t arrived = ListNames(Root()).size();
        EXPECT_EQ(arrived, arrivedBefore + 100) << "a temporary was left behind, or a file moved unseen";
        EXPECT_EQ(left + arrived, 300u);
        arrivedBefore = arrived;
    }
}

// The first entry goes to first; every later one to then.
class SwitchingDestination final : public walk::DestinationDirectory, public walk::WalkObserver {
public:
    SwitchingDestination(rtl::Path first, rtl::Path then) : first_(std::move(first)), then_(std::move(then)) {}
    rtl::Path OpenedDirectory() const override { return relocated_ == 0 ? first_ : then_; }
    void Relocating(const rtl::Path&) override { ++relocated_; }

private:
    rtl::Path first_;
    rtl::Path then_;
    int relocated_ = 0;
};

std::uint64_t InodeOf(const rtl::Path& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(WalkAcrossFilesystems, ARenameRefusedAcrossIsSkippedOnlyIntoThatDestination) {
    // The source's own filesystem, after a first file copied across: the second is still renamed
    // (its inode kept); and the other way round, a rename into the source's filesystem first.
    struct Case {
        const char* name;
        bool acrossFirst;
    };
    for (const Case& c : {Case{"across first", true}, Case{"renamed first", false}}) {
        SCOPED_TRACE(c.name);
        MakeDir(Src("tree"));
        MakeDir(Src("near"));
        WriteFile(Src("tree/a"), "a");
        WriteFile(Src("tree/b"), "b");
        const std::uint64_t a = InodeOf(Src("tree/a"));
        const std::uint64_t b = InodeOf(Src("tree/b"));
        SwitchingDestination destination(c.acrossFirst ? Root() : Src("near"), c.acrossFirst ? Src("near") : Root());

        EXPECT_EQ(walk::checkf(Src("tree"), destination, &destination), walk::WalkEnd::Completed);

        EXPECT_EQ(ListNames(Src("tree")), (Names{}));
        ASSERT_EQ(ListNames(Root()).size(), 1u);
        ASSERT_EQ(ListNames(Src("near")).size(), 1u);
        const rtl::Path renamed = Src("near/") + ListNames(Src("near"))[0];
        EXPECT_TRUE(InodeOf(renamed) == a || InodeOf(renamed) == b) << "copied, not renamed: " << renamed;
        testsupport::RemoveTree(Src("tree"));
        testsupport::RemoveTree(Src("near"));
        for (const rtl::Path& name : ListNames(Root())) ASSERT_EQ(unlink(At(name).c_str()), 0);
    }
}

// Stands for another program: replaces each entry it is handed, listed as a regular file, by
// something else of the same name before the engine moves it.
class ReplaceBeforeMoving final : public walk::EntryStep {
public:
    explicit ReplaceBeforeMoving(std::function<void(const rtl::Path&)> replace) : replace_(std::move(replace)) {}
    void Step(const rtl::EntryAt& entry, const rtl::Path& destination, rtl::MoveGroup& group) override {
        EXPECT_EQ(unlink(entry.path.c_str()), 0);
        replace_(entry.path);
        FmxUtils::RelocateFile(entry, destination, group);
    }

private:
    std::function<void(const rtl::Path&)> replace_;
};

TEST_F(WalkAcrossFilesystems, AFileReplacedAfterItWasListedIsMovedAsWhatItIsNow) {
    struct Case {
        const char* what;
        std::function<void(const rtl::Path&)> replace;
        std::string error; // "none" when it moves
        bool sourceStays;
    };
    const std::vector<Case> cases = {
        {"a FIFO, never waited on", [](const rtl::Path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "EFOpenError",
         true},
        {"a link, moved as a link", [](const rtl::Path& p) { ASSERT_EQ(symlink("elsewhere", p.c_str()), 0); }, "none",
         false},
        {"a directory, not moved", [](const rtl::Path& p) { MakeDir(p); }, "EFOpenError", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeDir(Src("tree"));
        WriteFile(Src("tree/f"), "listed as a file");
        const rtl::Path root = Root();
        const rtl::Path tree = Src("tree");
        std::function<void(const rtl::Path&)> replace = c.replace;
        const std::string expected = c.error;
        const int status = RunGuarded([&] {
            ReplaceBeforeMoving step(replace);
            const std::string error = ErrorOf(
                [&] { walk::checkf(tree, walk::FixedDestination(root), nullptr, &step); });
            return error.compare(0, expected.size(), expected) == 0 ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << "128 + SIGALRM means the walk waited";
        EXPECT_EQ(Exists(Src("tree/f")), c.sourceStays);
        EXPECT_EQ(ListNames(Root()), c.sourceStays ? Names{} : Names{"f"});
        if (!c.sourceStays) EXPECT_EQ(rtl::GetEntryAttributes(At("f")), rtl::faReparsePoint);
        testsupport::RemoveTree(Src("tree"));
        for (const rtl::Path& name : ListNames(Root())) ASSERT_EQ(unlink(At(name).c_str()), 0);
    }
}

// Tells how many bytes the walk said it copied.
class CountCopied final : public walk::WalkObserver {
public:
    void Progress(std::uint64_t bytesCopied) override { told = bytesCopied; }
    std::uint64_t told = 0;
};

TEST_F(WalkAcrossFilesystems, ALargeFileMeetingATakenNameIsNotCopiedAtAll) {
    const std::string big = testsupport::PatternBytes(3u << 20);
    WriteFile(Src("big"), big);
    WriteFile(At("big"), "old");
    CountCopied observer;
    EXPECT_EQ(ErrorOf([&] { walk::checkf(Src(), walk::FixedDestination(Root()), &observer); }),
              "EFCreateError: ﾌｧｲﾙ " + At("big") + " を作成できません");
    EXPECT_EQ(observer.told, 0u) << "the copy was made before the name was found taken";
    EXPECT_EQ(ReadFile(At("big")), "old");
    EXPECT_EQ(ReadFile(Src("big")), big);
}

// The walk as an unprivileged user, in a child process; skipped where the test cannot change user.
class WalkUnprivileged : public WalkPosix {
protected:
    void SetUp() override {
        WalkPosix::SetUp();
        if (geteuid() != 0) GTEST_SKIP() << "needs root to run the walk as another user (setresuid)";
    }
    // Gives the test's tree to the unprivileged user.
    void GiveAway(const rtl::Path& path) { ASSERT_EQ(lchown(path.c_str(), Nobody, Nobody), 0) << path; }
    static constexpr uid_t Nobody = 65534;
};

TEST_F(WalkUnprivileged, AnUnsearchableDirectoryIsPassedOverAndReported) {
    MakeDir(At("src/locked"));
    WriteFile(At("src/locked/stays"), "S");
    WriteFile(At("src/moves"), "M");
    for (const char* path : {"", "src", "src/locked", "src/locked/stays", "src/moves", "dst"}) GiveAway(At(path));
    // Writable and enterable, but not readable: its names cannot be listed.
    ASSERT_EQ(chmod(At("src/locked").c_str(), 0300), 0);
    const rtl::Path src = At("src");
    const rtl::Path dst = At("dst");
    const int status = RunGuarded([&] {
        if (setresgid(Nobody, Nobody, Nobody) != 0 || setresuid(Nobody, Nobody, Nobody) != 0) return 3;
        struct Recorder final : walk::WalkObserver {
            void PassedOver(const rtl::Path& directory, int systemError) override {
                passed.push_back(directory);
                error = systemError;
            }
            Names passed;
            int error = 0;
        } observer;
        if (walk::checkf(src, walk::FixedDestination(dst), &observer) != walk::WalkEnd::Completed) return 4;
        return observer.passed == Names{src + "/locked"} && observer.error == EACCES ? 0 : 5;
    });
    chmod(At("src/locked").c_str(), 0700);
    EXPECT_EQ(status, 0) << "3: cannot change user; 4: not completed; 5: not reported as passed over with EACCES";
    EXPECT_EQ(ListNames(At("dst")), (Names{"moves"}));
    EXPECT_EQ(ReadFile(At("src/locked/stays")), "S");
}

TEST_F(WalkPosix, RunningOutOfFileDescriptorsInADeepTreeStopsTheRunWithAnError) {
    // Deeper than the limit below allows: one open directory per level.
    constexpr int Depth = 40;
    rtl::Path dir = At("src");
    for (int level = 0; level < Depth; ++level) {
        dir += "/d";
        MakeDir(dir);
        WriteFile(dir + "/f" + std::to_string(level), "x");
    }
    const rtl::Path src = At("src");
    const rtl::Path dst = At("dst");
    const int status = RunGuarded([&] {
        const struct rlimit small = {24, 24};
        if (setrlimit(RLIMIT_NOFILE, &small) != 0) return 3;
        const std::string error = ErrorOf([&] { walk::checkf(src, walk::FixedDestination(dst)); });
        return error == "EInOutError: ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます" ? 0 : 4;
    });
    EXPECT_EQ(status, 0) << "3: the limit could not be set; 4: the run did not end with the error";
    // What the walk reached before is moved, the rest is where it was: never reported as complete.
    const std::size_t moved = ListNames(dst).size();
    EXPECT_GT(moved, 0u);
    EXPECT_LT(moved, static_cast<std::size_t>(Depth));
}

TEST_F(WalkPosix, ATreeDeeperThanThePathLimitIsWalkedToTheBottom) {
    // Each level is reached from its parent's handle by one name, so no full path is ever resolved:
    // these paths are longer than PATH_MAX, which the system would refuse as a path.
    const rtl::Path name(200, 'd');
    constexpr int Depth = 24;
    static_assert(Depth * 201 > PATH_MAX);
    int fd = open(At("src").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < Depth; ++level) {
        ASSERT_EQ(mkdirat(fd, name.c_str(), 0755), 0) << level;
        const int sub = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(fd);
        ASSERT_GE(sub, 0) << level;
        fd = sub;
    }
    const int file = openat(fd, "bottom", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    close(fd);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, "deep", 4), 4);
    close(file);

    struct Recorder final : walk::WalkObserver {
        void PassedOver(const rtl::Path&, int) override { ++passed; }
        int passed = 0;
    } observer;
    EXPECT_EQ(walk::checkf(At("src"), walk::FixedDestination(At("dst")), &observer), walk::WalkEnd::Completed);
    EXPECT_EQ(observer.passed, 0);
    EXPECT_EQ(ReadFile(At("dst/bottom")), "deep");
}

} // namespace
