// The browsing models without a toolkit: file-list steps, directory content, drive entries and the links.
#include "components/DirectoryListModel.h"
#include "components/DriveSelectorModel.h"
#include "components/FileListModel.h"
#include "rtl/Exception.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

using components::DirectoryListModel;
using components::DriveEntry;
using components::DriveKind;
using components::FileListModel;
using components::FolderKind;
using testsupport::Join;
using testsupport::MakeDir;
using testsupport::WriteFile;

using Names = std::vector<rtl::Path>;

// Removes an empty directory; 0 on success.
int RemoveDirectory(const rtl::Path& path) {
    // The error_code overload reports failure without throwing.
    std::error_code error;
    // remove gives false both on an error, such as a directory with content, and when nothing
    // stood at the path, so a missing directory counts as a failure too.
    return std::filesystem::remove(path, error) ? 0 : -1;
}

// Notes what the model asked of its widget, in order.
class RecordingFileView final : public components::FileListView {
public:
    void NoteCursor() override { calls.push_back("note"); }
    void ShowWaitCursor() override { calls.push_back("wait"); }
    void RestoreCursor() override { calls.push_back("restore"); }
    void NamesReplaced() override { calls.push_back("replaced"); }
    // Public so that a test can compare the whole sequence and clear it between steps.
    std::vector<std::string> calls;
};

// Counts the notifications instead of recording their order; a count that stays at 0 shows that a
// call was ignored.
class RecordingDirectoryView final : public components::DirectoryListView {
public:
    void EntriesReplaced() override { ++replaced; }
    void DirectoryChanged() override { ++changed; }
    int replaced = 0;
    int changed = 0;
};

// A directory list linked to its file list, both with their windows made, as a column of the window has them.
struct Column {
    // The link is made before the two Create calls. A file list reads nothing until its own
    // Create, so it is first filled here at the end.
    Column() {
        directories.SetFileList(&files);
        directories.Create();
        files.Create();
    }
    // The views are declared before the models that are handed them: members are built in this
    // order and destroyed in reverse, so a model never outlives its view.
    RecordingDirectoryView directoryView;
    RecordingFileView fileView;
    DirectoryListModel directories{directoryView};
    FileListModel files{fileView};
};

// The models enter directories; each case starts in its own tree and leaves it before it is removed.
class BrowseTest : public testsupport::TempDirTest {
protected:
    // The old directory is noted before the change. A failed ASSERT in SetUp keeps the test body
    // from running in the wrong directory.
    void SetUp() override {
        TempDirTest::SetUp();
        previous_ = rtl::GetCurrentDir();
        ASSERT_EQ(rtl::SetCurrentDir(Root()), 0);
    }
    void TearDown() override {
        rtl::SetCurrentDir(previous_);
        TempDirTest::TearDown();
    }

private:
    rtl::Path previous_;
};

TEST_F(BrowseTest, RereadFilesNotesTheCursorAndPutsItBackAroundTheListing) {
    for (int i = 0; i < 101; ++i) WriteFile(At("f" + std::to_string(i)), "x");
    RecordingFileView view;
    FileListModel list(view);
    // Before the list's window exists nothing is read and nothing is asked of the widget.
    list.RereadFiles();
    EXPECT_TRUE(view.calls.empty());
    EXPECT_TRUE(list.Names().empty());
    // Create does the first reading itself; no second RereadFiles is needed.
    list.Create();
    // The rows are filled while the wait cursor is up; it comes down last.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"note", "wait", "replaced", "restore"}));
    EXPECT_EQ(list.Names().size(), 101u);
}

TEST_F(BrowseTest, RereadFilesThatCannotEnterRaisesAndKeepsTheNames) {
    MakeDir(At("d"));
    WriteFile(At(Join("d", "a")), "x");
    RecordingFileView view;
    FileListModel list(view);
    list.Create();
    list.SetListedDirectory(At("d"));
    ASSERT_EQ(list.Names(), Names{"a"});
    // Listing "d" can leave it as the process's current directory, and some systems refuse to
    // remove a directory in use that way.
    ASSERT_EQ(rtl::SetCurrentDir(Root()), 0);
    // The file goes first, as RemoveDirectory takes only an empty directory.
    ASSERT_TRUE(rtl::RemoveFile(At(Join("d", "a"))));
    ASSERT_EQ(RemoveDirectory(At("d")), 0);
    // Drops the calls noted by Create and SetListedDirectory, so that what is checked below comes
    // from the failed reread alone.
    view.calls.clear();
    EXPECT_THROW(list.RereadFiles(), rtl::EInOutError);
    EXPECT_EQ(list.Names(), Names{"a"});
    // The failure comes before the listing: the cursor was never touched.
    EXPECT_TRUE(view.calls.empty());
}

TEST_F(BrowseTest, MaskPatternsAreSplitTrimmedAndListEachNameOnce) {
    for (const char* name : {"a.md", "b.txt", "c", "d.log"}) WriteFile(At(name), "x");
    RecordingFileView view;
    FileListModel list(view);
    EXPECT_EQ(list.Mask(), "*.*");
    // Splits into "*.txt", "*.md" and "b*"; the blanks and the empty part between the two
    // semicolons go. b.txt matches two patterns but is listed once, and a.md comes first although
    // its pattern is second, so the result does not follow pattern order.
    list.SetMask(" *.txt ; *.md;;b*");
    list.Create();
    EXPECT_EQ(list.Names(), (Names{"a.md", "b.txt"}));
}

TEST_F(BrowseTest, DirectoryContentRunsFromTheRootDownAndThenTheSubDirectories) {
    MakeDir(At("top"));
    for (const char* name : {"beta", "Alpha", "gamma"}) MakeDir(At(Join("top", name)));
    WriteFile(At(Join("top", "file")), "x");
    // A plain file beside the subdirectories, which must not turn up among the entries.
    const rtl::Path opened = At("top");
    const auto entries = components::DirectoryContent(opened);
    const rtl::Path root = components::PathRoot(opened);
    ASSERT_FALSE(root.empty());
    // At least the root, "top" and its three subdirectories; how many lie between the root and
    // "top" depends on where the temporary tree is.
    ASSERT_GE(entries.size(), 5u);
    EXPECT_EQ(entries[0].path, root);
    EXPECT_EQ(entries[0].name, root);
    EXPECT_EQ(entries[0].kind, FolderKind::Open);
    // Each entry down the path opens the path so far and is indented one step further.
    std::size_t current = 0;
    // Walks down the path to the opened directory. The check after the increment ends the test
    // before an entry past the end is read, should no entry be Current.
    while (entries[current].kind != FolderKind::Current) {
        // Along the path the indent equals the index: 0 for the root, 1 for the next directory,
        // and so on.
        EXPECT_EQ(entries[current].indent, static_cast<int>(current));
        ++current;
        ASSERT_LT(current, entries.size());
    }
    EXPECT_EQ(entries[current].path, opened);
    EXPECT_EQ(entries[current].name, "top");
    EXPECT_EQ(entries[current - 1].path, Root());
    std::vector<components::DirectoryEntry> subDirectories(entries.begin() + static_cast<long>(current) + 1,
                                                           entries.end());
    // Subdirectories are siblings, so all of them share one indent, a step deeper than the opened
    // directory.
    const int below = entries[current].indent + 1;
    EXPECT_EQ(subDirectories,
              (std::vector<components::DirectoryEntry>{{Join(opened, "Alpha"), "Alpha", below, FolderKind::Closed},
                                                       {Join(opened, "beta"), "beta", below, FolderKind::Closed},
                                                       {Join(opened, "gamma"), "gamma", below, FolderKind::Closed}}));
}

TEST_F(BrowseTest, OpeningPassesTheChangeOnToTheFileList) {
    MakeDir(At("a"));
    WriteFile(At(Join("a", "inside")), "x");
    Column column;
    DirectoryListModel& directories = column.directories;
    const FileListModel& files = column.files;
    const RecordingDirectoryView& directoryView = column.directoryView;
    EXPECT_EQ(directories.OpenedDirectory(), Root());
    // Subdirectories follow the current entry directly, so the only one, "a", is the next row.
    const int a = directories.CurrentEntry() + 1;
    ASSERT_EQ(directories.Entries()[static_cast<std::size_t>(a)].name, "a");

    // The entry of the directory already open: nothing happens.
    directories.OpenEntry(directories.CurrentEntry());
    EXPECT_EQ(directoryView.changed, 0);
    // An index one past the last entry is ignored without an exception.
    directories.OpenEntry(static_cast<int>(directories.Entries().size()));
    EXPECT_EQ(directoryView.changed, 0);

    directories.OpenEntry(a);
    EXPECT_EQ(directories.OpenedDirectory(), At("a"));
    EXPECT_EQ(directoryView.changed, 1);
    EXPECT_EQ(directories.Entries()[static_cast<std::size_t>(directories.CurrentEntry())].path, At("a"));
    // The change has passed through the link: the file list has moved and read its names anew, and
    // the process's current directory has moved as well.
    EXPECT_EQ(files.ListedDirectory(), At("a"));
    EXPECT_EQ(files.Names(), Names{"inside"});
    EXPECT_EQ(rtl::GetCurrentDir(), At("a"));
}

TEST_F(BrowseTest, OpeningADirectoryThatCannotBeEnteredLeavesEverythingAsItWas) {
    Column column;
    DirectoryListModel& directories = column.directories;
    const FileListModel& files = column.files;
    const RecordingDirectoryView& directoryView = column.directoryView;
    // A copy, since the model's own entries are what might change.
    const auto before = directories.Entries();
    // Caught by hand because the exception itself is examined. FAIL covers the case where nothing
    // is thrown.
    try {
        directories.SetOpenedDirectory(At("missing"));
        FAIL() << "a missing directory must not open";
    } catch (const rtl::EInOutError& error) {
        // Compares the message with the text for whatever code came, so the test does not depend
        // on a particular error code.
        EXPECT_EQ(error.Message(), rtl::InOutErrorText(error.ErrorCode()));
    }
    EXPECT_EQ(directories.OpenedDirectory(), Root());
    EXPECT_EQ(directories.Entries(), before);
    EXPECT_EQ(directoryView.changed, 0);
    EXPECT_EQ(files.ListedDirectory(), Root());
}

// Which field is shown depends on the kind: remote for a network drive that has one, neither for a
// removable drive, and the label in brackets for the rest.
struct EntryTextCase {
    DriveKind kind;
    const char* label;
    const char* remote;
    const char* text;
};

class DriveEntryTextTest : public testing::TestWithParam<EntryTextCase> {};

TEST_P(DriveEntryTextTest, ReadsByKind) {
    const EntryTextCase& c = GetParam();
    // The drive name is the same in each case, so differences in the text come from kind, label
    // and remote alone.
    EXPECT_EQ(components::DriveEntryText(c.kind, "c:", c.label, c.remote), c.text);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Kinds, DriveEntryTextTest,
    testing::Values(EntryTextCase{DriveKind::Fixed, "SYSTEM", "", "c: [system]"},
                    EntryTextCase{DriveKind::Fixed, "", "", "c: []"},
                    EntryTextCase{DriveKind::CdRom, "Disc 1", "", "c: [disc 1]"},
                    EntryTextCase{DriveKind::RamDisk, "RAM", "", "c: [ram]"},
                    EntryTextCase{DriveKind::Network, "LABEL", "\\\\Server\\Share", "c: \\\\server\\share"},
                    // A network drive without a connection name shows its label like a fixed one.
                    EntryTextCase{DriveKind::Network, "LABEL", "", "c: [label]"},
                    EntryTextCase{DriveKind::Removable, "STICK", "", "c:"}));
// clang-format on

TEST_F(BrowseTest, ChoosingADriveOpensItUnlessTheListIsAlreadyOnIt) {
    MakeDir(At("one"));
    MakeDir(At("two"));
    WriteFile(At(Join("two", "file")), "x");
    // The column opens in the current directory, so the list starts on the first drive.
    ASSERT_EQ(rtl::SetCurrentDir(At("one")), 0);
    // Two "drives": the two directories, each holding what lies beneath it.
    const std::vector<DriveEntry> drives = {{At("one"), "one", DriveKind::Fixed}, {At("two"), "two", DriveKind::Fixed}};
    // A plain prefix test is enough here, because neither directory's path begins with the
    // other's. An empty path means that no drive holds the directory.
    const components::DriveOf driveOf = [&](const rtl::Path& directory) {
        for (const DriveEntry& drive : drives)
            if (directory.starts_with(drive.root)) return drive.root;
        return rtl::Path();
    };
    Column column;
    DirectoryListModel& directories = column.directories;
    const FileListModel& files = column.files;
    const RecordingDirectoryView& directoryView = column.directoryView;
    components::DriveSelectorModel selector(drives, driveOf);
    selector.SetDirList(&directories);
    EXPECT_EQ(selector.SelectedIndex(), 0);
    EXPECT_EQ(selector.SelectedDrive(), At("one"));

    // The list is already on this drive, so it is not told to open anything.
    selector.ChooseDrive(0);
    EXPECT_EQ(directoryView.changed, 0);
    // With two drives the valid indexes are 0 and 1; 2 is ignored and the selection stays.
    selector.ChooseDrive(2);
    EXPECT_EQ(selector.SelectedIndex(), 0);

    selector.ChooseDrive(1);
    EXPECT_EQ(selector.SelectedDrive(), At("two"));
    EXPECT_EQ(directories.OpenedDirectory(), At("two"));
    EXPECT_EQ(files.Names(), Names{"file"});

    // A drive that cannot be entered shows as chosen; the list keeps its directory.
    ASSERT_EQ(rtl::SetCurrentDir(Root()), 0);
    ASSERT_TRUE(rtl::RemoveFile(At(Join("two", "file"))));
    // The selector works from the fixed list above, so it still offers this directory after it is
    // gone.
    ASSERT_EQ(RemoveDirectory(At("one")), 0);
    // The model raises and leaves it to its caller to tell the user.
    EXPECT_THROW(selector.ChooseDrive(0), rtl::EInOutError);
    // The selection moves even though the opening fails and is not put back, so after an error the
    // selector and the list can stand on different drives.
    EXPECT_EQ(selector.SelectedIndex(), 0);
    EXPECT_EQ(directories.OpenedDirectory(), At("two"));
}

} // namespace
