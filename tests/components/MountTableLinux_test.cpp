// The Linux mount table as the drive selector reads it: mount points with blanks and bytes that are not UTF-8.
#include "components/MountedVolumes.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/mount.h>

namespace {

class MountTableTest : public testsupport::TempDirTest {
protected:
    void TearDown() override {
        if (!mounted_.empty()) ::umount2(mounted_.c_str(), MNT_DETACH);
        TempDirTest::TearDown();
    }
    // Mounts a small tmpfs at the path; false (and the reason in why) where the system does not let us.
    bool MountScratch(const rtl::Path& path, std::string& why) {
        if (::mount("zorvant-scratch", path.c_str(), "tmpfs", 0, "size=64k") != 0) {
            why = std::strerror(errno);
            return false;
        }
        mounted_ = path;
        return true;
    }

private:
    rtl::Path mounted_;
};

TEST_F(MountTableTest, MountPointsKeepTheirExactBytes) {
    // A blank and a tab are escaped in the table; a Latin-1 byte is not UTF-8 and must stay itself.
    const rtl::Path mountPoint = At("a b\tcaf\xe9");
    testsupport::MakeDir(mountPoint);
    std::string why;
    if (!MountScratch(mountPoint, why)) GTEST_SKIP() << "cannot mount a tmpfs here: " << why;

    const auto volumes = components::MountedVolumes();
    const auto found = std::find_if(volumes.begin(), volumes.end(), [&](const components::VolumeInfo& volume) {
        return volume.mountPoint == mountPoint;
    });
    ASSERT_NE(found, volumes.end());
    EXPECT_EQ(found->fileSystemType, "tmpfs");
    EXPECT_EQ(found->device, "zorvant-scratch");
    EXPECT_TRUE(found->usable);
    EXPECT_FALSE(found->removable);
    const auto entries = components::DriveEntries(volumes);
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                            [&](const components::DriveEntry& entry) { return entry.root == mountPoint; }));
}

TEST(MountTableRootTest, TheRootIsMountedAndUsable) {
    const auto volumes = components::MountedVolumes();
    EXPECT_TRUE(std::any_of(volumes.begin(), volumes.end(), [](const components::VolumeInfo& volume) {
        return volume.mountPoint == "/" && volume.usable;
    }));
}

} // namespace
