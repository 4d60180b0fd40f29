// Moves onto, off and within the filesystems of USB sticks (exFAT, NTFS, FAT32), made on loop images.
#include "FmxUtils/FmxUtils.h"
#include "rtl/FileServices.h"
#include "tests/support/TempTree.h"
#include "tests/support/Traced.h"
#include "tests/support/Volumes.h"
#include "walk/Walk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using testsupport::ErrorOf;
using testsupport::Exists;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::ScratchVolume;
using testsupport::VolumeKind;
using testsupport::WriteFile;

// One move, complete when it returns: the copy durable, the source gone.
void Move(const rtl::Path& source, const rtl::Path& destination) {
    FmxUtils::RelocateFile(source, destination);
}

// The class and message of the move's error, then the system's cause of it.
std::string MoveError(const rtl::Path& source, const rtl::Path& destination, int& cause) {
    cause = 0;
    return ErrorOf([&] {
        try {
            Move(source, destination);
        } catch (const rtl::Exception& error) {
            cause = error.SystemError();
            throw;
        }
    });
}

std::string CreateError(const rtl::Path& path) {
    return "EFCreateError: ﾌｧｲﾙ " + path + " を作成できません";
}

// A volume of one kind (a test's parameter) and a source directory on another filesystem.
class OnVolume : public testsupport::TempDirTest, public ::testing::WithParamInterface<VolumeKind> {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        if (HasFatalFailure()) return;
        volume_ = std::make_unique<ScratchVolume>(GetParam(), 64u << 20);
        if (volume_->Root().empty()) GTEST_SKIP() << volume_->Why();
        // The source on a memory filesystem, so that every move onto the volume crosses filesystems.
        std::string why;
        other_ = testsupport::MakeDirectoryOnOtherFilesystem(volume_->Root(), why);
        if (!why.empty()) GTEST_SKIP() << why;
        ASSERT_FALSE(other_.empty());
    }
    void TearDown() override {
        if (!other_.empty()) testsupport::RemoveTree(other_);
        volume_.reset();
        TempDirTest::TearDown();
    }

    rtl::Path Source(const rtl::Path& name) const { return other_ + "/" + name; }
    rtl::Path On(const rtl::Path& name) const { return volume_->At(name); }
    VolumeKind Kind() const { return GetParam(); }

    std::unique_ptr<ScratchVolume> volume_;
    rtl::Path other_;
};

std::string KindName(const ::testing::TestParamInfo<VolumeKind>& info) {
    std::string name = testsupport::VolumeName(info.param);
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

TEST_P(OnVolume, FilesMoveOntoItAndWithinItWithEveryByteAndNoLeftover) {
    const std::string big = testsupport::PatternBytes(9 * 1024 * 1024 + 5);
    WriteFile(Source("big"), big);
    WriteFile(Source("empty"), "");
    WriteFile(Source("small.txt"), "small");
    testsupport::MakeDir(On("in"));
    testsupport::MakeDir(On("out"));

    for (const char* name : {"big", "empty", "small.txt"}) Move(Source(name), On(std::string("in/") + name));
    EXPECT_EQ(ListNames(other_), (std::vector<rtl::Path>{}));
    EXPECT_EQ(ListNames(On("in")), (std::vector<rtl::Path>{"big", "empty", "small.txt"}));
    EXPECT_EQ(ReadFile(On("in/big")), big);

    // Within the volume: a rename where it has one that never replaces, else a copy into a name
    // claimed without replacing.
    for (const char* name : {"big", "empty", "small.txt"})
        Move(On(std::string("in/") + name), On(std::string("out/") + name));
    EXPECT_EQ(ListNames(On("in")), (std::vector<rtl::Path>{}));
    EXPECT_EQ(ListNames(On("out")), (std::vector<rtl::Path>{"big", "empty", "small.txt"}));
    EXPECT_EQ(ReadFile(On("out/big")), big);
    EXPECT_EQ(ReadFile(On("out/small.txt")), "small");
    EXPECT_EQ(ListNames(volume_->Root()), (std::vector<rtl::Path>{"in", "out"}));
}

TEST_P(OnVolume, ATakenNameStaysUntouchedAndTheSourceStays) {
    WriteFile(Source("f"), "new");
    WriteFile(On("f"), "old");
    testsupport::MakeDir(On("g"));
    WriteFile(On("g/g"), "old g");
    WriteFile(Source("g"), "new g");
    int cause = 0;
    EXPECT_EQ(MoveError(Source("f"), On("f"), cause), CreateError(On("f")));
    EXPECT_EQ(ReadFile(On("f")), "old");
    EXPECT_EQ(ReadFile(Source("f")), "new");
    // A directory of the name: the copy goes into it, where the name is taken too.
    EXPECT_EQ(MoveError(Source("g"), On("g"), cause), CreateError(On("g/g")));
    EXPECT_EQ(ReadFile(On("g/g")), "old g");
    EXPECT_EQ(ReadFile(Source("g")), "new g");
    EXPECT_EQ(ListNames(volume_->Root()), (std::vector<rtl::Path>{"f", "g"}));
    EXPECT_EQ(ListNames(On("g")), (std::vector<rtl::Path>{"g"}));
}

// What each kind of volume keeps: NTFS through FUSE keeps names FAT refuses and extended attributes.
bool IsFatFamily(VolumeKind kind) {
    return kind != VolumeKind::Ntfs3g;
}

struct RefusedName {
    const char* name;
    int cause;
};

// Every stick's filesystem, NTFS's too: what one system wrote there another must be able to open, and
// exfat-fuse takes an encoded surrogate that it cannot list back (no listing of the directory works
// after it), so each name is checked before anything is made.
TEST_P(OnVolume, ANameTheVolumeCannotStoreIsRefusedNamingTheEntryAndLeavesNothing) {
    const RefusedName rows[] = {
        {"colon:name", EINVAL},    {"star*", EINVAL},     {"what?", EINVAL},
        {"\"quoted\"", EINVAL},    {"<angle>", EINVAL},   {"pipe|", EINVAL},
        {"back\\slash", EINVAL},   {"trailing.", EINVAL}, {"trailing ", EINVAL},
        {"tab\tname", EINVAL},     {"\xff\xfe", EILSEQ},  {"\xed\xa0\x80", EILSEQ},
        {"a\xed\xbf\xbf", EILSEQ}, {"caf\xe9", EILSEQ},   {"\xed\xa0\xbd\xed\xb3\xb7", EILSEQ},
    };
    testsupport::MakeDir(On("dst"));
    for (const RefusedName& row : rows) {
        SCOPED_TRACE(row.name);
        WriteFile(Source(row.name), "kept");
        int cause = 0;
        EXPECT_EQ(MoveError(Source(row.name), On(std::string("dst/") + row.name), cause),
                  CreateError(On(std::string("dst/") + row.name)));
        EXPECT_EQ(cause, row.cause);
        EXPECT_EQ(ReadFile(Source(row.name)), "kept");
        EXPECT_EQ(ListNames(On("dst")), (std::vector<rtl::Path>{}));
    }
    // The directory still lists.
    std::string output;
    EXPECT_EQ(testsupport::RunProgram({"ls", "-a", On("dst")}, &output), 0) << output;
}

// The run of the command line beside files that go: it stops at the name, naming the entry, with
// the sources that did not go where they are, and the stick still lists.
TEST_P(OnVolume, ARunStopsAtAnEncodedSurrogateAndTheStickStillLists) {
    const rtl::Path surrogate = "\xed\xa0\x80";
    testsupport::MakeDir(Source("s"));
    WriteFile(Source("s/a.jpg"), "a");
    WriteFile(Source("s/" + surrogate), "kept");
    WriteFile(Source("s/b.jpg"), "b");
    testsupport::MakeDir(On("d"));
    for (const char* jobs : {"--jobs=0", "--jobs=2"}) {
        SCOPED_TRACE(jobs);
        std::string dry;
        EXPECT_EQ(testsupport::RunProgram({ZORVANT_FLATTEN, "--dry-run", jobs, Source("s"), On("d")}, &dry), 1) << dry;
        EXPECT_NE(dry.find("the destination's filesystem cannot store its name"), std::string::npos) << dry;
        std::string output;
        EXPECT_EQ(testsupport::RunProgram({ZORVANT_FLATTEN, jobs, Source("s"), On("d")}, &output), 1) << output;
        // Named as the command line shows bytes that form no character.
        EXPECT_NE(output.find("zorvant-flatten: cannot create file " + On("d/") + "\\xED\\xA0\\x80.\n" +
                              "zorvant-flatten: " + std::strerror(EILSEQ) + "\n"),
                  std::string::npos)
            << output;
        EXPECT_EQ(ReadFile(Source("s/" + surrogate)), "kept");
        std::string listed;
        EXPECT_EQ(testsupport::RunProgram({"ls", "-a", On("d")}, &listed), 0) << listed;
        for (const rtl::Path& name : ListNames(On("d"))) EXPECT_NE(name, surrogate);
    }
}

TEST_P(OnVolume, ANameDifferingOnlyInCaseFromOneThereIsRefused) {
    if (!IsFatFamily(Kind())) GTEST_SKIP() << "NTFS through FUSE tells names apart by case";
    WriteFile(On("report.txt"), "there");
    WriteFile(Source("Report.TXT"), "arriving");
    int cause = 0;
    EXPECT_EQ(MoveError(Source("Report.TXT"), On("Report.TXT"), cause), CreateError(On("Report.TXT")));
    EXPECT_EQ(cause, EEXIST);
    EXPECT_EQ(ReadFile(On("report.txt")), "there");
    EXPECT_EQ(ReadFile(Source("Report.TXT")), "arriving");
    EXPECT_EQ(ListNames(volume_->Root()), (std::vector<rtl::Path>{"report.txt"}));
}

TEST_P(OnVolume, AFileOverTheSizeLimitIsRefusedAndItsPartialCopyGoes) {
    const std::string bytes = testsupport::PatternBytes(300000);
    WriteFile(Source("large"), bytes);
    const rtl::Path source = Source("large");
    const rtl::Path target = On("large");
    // A file-size limit gives write(2) the EFBIG that FAT32 gives past 4 GiB - 1, without 4 GiB of data.
    const int status = testsupport::RunGuarded([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100000, 100000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
        int cause = 0;
        if (MoveError(source, target, cause) != CreateError(target)) return 1;
        return cause == EFBIG ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ListNames(volume_->Root()), (std::vector<rtl::Path>{}));
    EXPECT_EQ(ReadFile(source), bytes);
}

// One move through a group whose control hears of dropped metadata: the kinds it was told of.
unsigned MoveTellingDropped(const rtl::Path& source, const rtl::Path& destination) {
    struct Dropped final : rtl::MoveControl {
        unsigned kinds = 0;
        void Progress(std::uint64_t) override {}
        bool StopRequested() override { return false; }
        void MetadataDropped(unsigned dropped) override { kinds |= dropped; }
    } control;
    rtl::MoveGroup group(&control);
    FmxUtils::RelocateFile(source, destination, group);
    group.Complete();
    return control.kinds;
}

TEST_P(OnVolume, MetadataTheVolumeCannotHoldIsDroppedAndTheMoveCompletes) {
    WriteFile(Source("f"), "with metadata");
    const bool xattrs = setxattr(Source("f").c_str(), "user.note", "v", 1, 0) == 0;
    ASSERT_EQ(chown(Source("f").c_str(), 1234, 1234), 0);
    const unsigned dropped = MoveTellingDropped(Source("f"), On("f"));
    EXPECT_EQ(ReadFile(On("f")), "with metadata");
    EXPECT_FALSE(Exists(Source("f")));
    if (IsFatFamily(Kind())) {
        // Neither owners nor extended attributes on FAT's kinds.
        EXPECT_NE(dropped & rtl::mdOwner, 0u);
        if (xattrs) {
            EXPECT_NE(dropped & rtl::mdExtendedAttributes, 0u);
        }
    } else if (xattrs) {
        char value[4] = {};
        EXPECT_EQ(getxattr(On("f").c_str(), "user.note", value, sizeof value), 1);
    }
}

struct KeptMetadata {
    const char* label;
    mode_t mode;
    long nanoseconds; // of the source's modification time
};

// A volume may take fchmod and futimens and keep nothing of them (exfat-fuse answers success, and the
// file stays 0777 with whole seconds): what arrived is read back, and exactly the kinds that differ
// from the source's are reported as dropped.
TEST_P(OnVolume, MetadataAcceptedButNotKeptIsReportedAsDropped) {
    const KeptMetadata rows[] = {
        {"group-readable, sub-second time", 0640, 123456789},
        {"private, whole seconds", 0600, 0},
        {"open to all, whole seconds", 0777, 0},
    };
    testsupport::MakeDir(On("dst"));
    for (const KeptMetadata& row : rows) {
        SCOPED_TRACE(row.label);
        const rtl::Path name = std::string("f") + std::to_string(row.mode) + "-" + std::to_string(row.nanoseconds);
        WriteFile(Source(name), row.label);
        ASSERT_EQ(chmod(Source(name).c_str(), row.mode), 0);
        const struct timespec times[2] = {{1600000000, row.nanoseconds}, {1600000000, row.nanoseconds}};
        ASSERT_EQ(utimensat(AT_FDCWD, Source(name).c_str(), times, 0), 0);
        const unsigned dropped = MoveTellingDropped(Source(name), On("dst/" + name));
        struct stat arrived {};
        ASSERT_EQ(stat(On("dst/" + name).c_str(), &arrived), 0);
        const bool modeKept = (arrived.st_mode & 07777) == row.mode;
        const bool timeKept = arrived.st_mtim.tv_sec == 1600000000 && arrived.st_mtim.tv_nsec == row.nanoseconds;
        EXPECT_EQ((dropped & rtl::mdMode) != 0, !modeKept) << std::oct << arrived.st_mode;
        EXPECT_EQ((dropped & rtl::mdTimes) != 0, !timeKept) << arrived.st_mtim.tv_nsec;
        if (Kind() == VolumeKind::ExfatFuse && row.mode != 0777) {
            EXPECT_FALSE(modeKept);
        }
        if (Kind() == VolumeKind::ExfatFuse && row.nanoseconds != 0) {
            EXPECT_FALSE(timeKept);
        }
    }
}

// What the command line says once per run: the walk's observer hears of what each copy dropped.
TEST_P(OnVolume, TheWalkTellsItsObserverWhichMetadataWasDropped) {
    struct Recorder final : walk::WalkObserver {
        unsigned kinds = 0;
        int told = 0;
        void MetadataDropped(unsigned dropped) override {
            kinds |= dropped;
            ++told;
        }
    } recorder;
    testsupport::MakeDir(Source("tree"));
    WriteFile(Source("tree/a"), "a");
    WriteFile(Source("tree/b"), "b");
    ASSERT_EQ(chown(Source("tree/a").c_str(), 1234, 1234), 0);
    ASSERT_EQ(chown(Source("tree/b").c_str(), 1234, 1234), 0);
    testsupport::MakeDir(On("dst"));
    EXPECT_EQ(walk::checkf(Source("tree"), walk::FixedDestination(On("dst")), &recorder), walk::WalkEnd::Completed);
    EXPECT_EQ(ListNames(On("dst")), (std::vector<rtl::Path>{"a", "b"}));
    // FAT's kinds refuse the owner; ntfs-3g (without a user mapping) takes it and keeps root: told alike.
    struct stat arrived {};
    ASSERT_EQ(stat(On("dst/a").c_str(), &arrived), 0);
    if (IsFatFamily(Kind())) {
        EXPECT_NE(arrived.st_uid, 1234u);
    }
    if (arrived.st_uid != 1234) {
        EXPECT_EQ(recorder.told, 2);
        EXPECT_NE(recorder.kinds & rtl::mdOwner, 0u);
    } else {
        EXPECT_EQ(recorder.kinds & rtl::mdOwner, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Sticks, OnVolume,
                         ::testing::Values(VolumeKind::ExfatFuse, VolumeKind::Ntfs3g, VolumeKind::KernelVfat,
                                           VolumeKind::KernelExfat),
                         KindName);

// A destination that runs out of space: the copy goes, nothing stays under the name, the source stays.
TEST(SmallVolume, RunningOutOfSpaceLeavesNothingAndKeepsTheSource) {
    ScratchVolume volume(VolumeKind::SmallTmpfs, 1u << 20);
    if (volume.Root().empty()) GTEST_SKIP() << volume.Why();
    const rtl::Path source = testsupport::MakeUniqueDirectory();
    ASSERT_FALSE(source.empty());
    const std::string bytes = testsupport::PatternBytes(3u << 20);
    WriteFile(source + "/f", bytes);
    int cause = 0;
    EXPECT_EQ(MoveError(source + "/f", volume.At("f"), cause), CreateError(volume.At("f")));
    EXPECT_EQ(cause, ENOSPC);
    EXPECT_EQ(ListNames(volume.Root()), (std::vector<rtl::Path>{}));
    EXPECT_EQ(ReadFile(source + "/f"), bytes);
    testsupport::RemoveTree(source);
}

// The network fixture the durability and crash tests stand on: one directory seen from both ends, and
// nothing of it left once it ends, also the mount gone from the system's table.
TEST(SshfsMount, ShowsTheServedDirectoryAndLeavesNothingBehind) {
    rtl::Path mountPoint;
    {
        testsupport::SshfsMount mount;
        if (mount.Root().empty()) GTEST_SKIP() << mount.Why();
        mountPoint = mount.Root();
        const std::string bytes = testsupport::PatternBytes(300000);
        WriteFile(mount.At("through-mount"), bytes);
        ASSERT_EQ(chmod(mount.At("through-mount").c_str(), 0640), 0);
        EXPECT_EQ(ReadFile(mount.Served() + "/through-mount"), bytes);
        struct stat st {};
        ASSERT_EQ(stat((mount.Served() + "/through-mount").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        WriteFile(mount.Served() + "/on-server", "x");
        EXPECT_EQ(ListNames(mount.Root()), (std::vector<rtl::Path>{"on-server", "through-mount"}));
    }
    EXPECT_FALSE(Exists(mountPoint));
    EXPECT_EQ(ReadFile("/proc/self/mounts").find(mountPoint), std::string::npos);
}

// A copy onto a network mount is durable on the server before its source goes: syncfs and a
// directory's fsync do not reach an sftp server, so each copy's own fsync must, and a failure of it on
// the server keeps every source. Traced on the server's side, where the sftp subsystem runs.
TEST(SshfsMount, EachCopyIsSyncedOnTheServerBeforeItsSourceGoes) {
    const std::string why = testsupport::WhyNoTracing();
    if (!why.empty()) GTEST_SKIP() << why;
    const rtl::Path base = testsupport::MakeUniqueDirectory();
    struct Remove {
        rtl::Path path;
        ~Remove() { testsupport::RemoveTree(path); }
    } remove{base};
    const std::vector<rtl::Path> names{"a", "b", "c"};
    const struct {
        const char* label;
        const char* inject; // on the server's fsync, or nothing
        int status;
    } rows[] = {{"synced", nullptr, 0}, {"the server's fsync fails", "inject=fsync:error=EIO", 1}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        const rtl::Path log = base + "/server-" + std::to_string(row.status) + ".log";
        std::vector<std::string> prefix{"strace", "-f", "-qq", "-o", log, "-e", "trace=fsync"};
        if (row.inject != nullptr) {
            prefix.push_back("-e");
            prefix.push_back(row.inject);
        }
        testsupport::SshfsMount mount(prefix);
        if (mount.Root().empty()) GTEST_SKIP() << mount.Why();
        const rtl::Path src = base + "/src-" + std::to_string(row.status);
        testsupport::MakeDir(src);
        for (const rtl::Path& name : names) WriteFile(src + "/" + name, "bytes of " + name);
        testsupport::MakeDir(mount.At("dst"));

        std::string output;
        const int status = testsupport::RunProgram({ZORVANT_FLATTEN, src, mount.At("dst")}, &output);

        EXPECT_EQ(status, row.status) << output;
        std::size_t fsyncs = 0;
        const std::string traced = ReadFile(log);
        for (std::size_t at = traced.find("fsync("); at != std::string::npos; at = traced.find("fsync(", at + 1))
            ++fsyncs;
        if (row.inject == nullptr) {
            // sftp keeps whole seconds alone, and the run says so.
            EXPECT_EQ(output.rfind("zorvant-flatten: the destination cannot hold the files' times; the moved files "
                                   "go without them\nzorvant-flatten: moved 3 entries",
                                   0),
                      0u)
                << output;
            // One for each copy, at least: nothing else of the run reaches the server as a sync.
            EXPECT_GE(fsyncs, names.size()) << traced;
            EXPECT_EQ(ListNames(src), (std::vector<rtl::Path>{}));
            for (const rtl::Path& name : names)
                EXPECT_EQ(ReadFile(mount.Served() + "/dst/" + name), "bytes of " + name);
        } else {
            // The first copy's sync failed on the server: that copy is taken back, no source goes.
            EXPECT_EQ(fsyncs, 1u) << traced;
            EXPECT_EQ(ListNames(src), names);
            EXPECT_EQ(ListNames(mount.At("dst")), (std::vector<rtl::Path>{}));
            // Named by the copy whose sync failed, with sshfs's word for the server's failure.
            bool named = false;
            for (const rtl::Path& name : names) {
                named = named || output.rfind("zorvant-flatten: cannot create file " + mount.At("dst/" + name) +
                                                  ".\nzorvant-flatten: " + std::strerror(EPERM) + "\n",
                                              0) == 0;
            }
            EXPECT_TRUE(named) << output;
        }
    }
}

} // namespace
