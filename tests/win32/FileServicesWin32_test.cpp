// The file services and the copy against the real Win32 calls: taken names, sharing, search records, paths.
#include "FmxUtils/FmxUtils.h"
#include "Win32Tree.h"
#include "rtl/Exception.h"
#include "rtl/FileServices.h"
#include "rtl/RenameEntry.h"
#include "rtl/ResStrings.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <new>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using wintest::FileBytes;
using wintest::Names;

// Calls the file services and the relocation on real files, then checks the returned code, handle
// or error and also what is left on disk. Most tests start from a fresh scratch directory;
// HeldForWriting adds an open writer, and OtherVolume a second filesystem, where a move has to
// copy. A search keeps its state in one record: FindFirstEntry fills it, FindNextEntry moves it on
// while the code is 0, and CloseEntrySearch ends it. A relocation made in a group leaves its
// source standing until CompleteMoves is called on that group.
class Win32FileServices : public wintest::ScratchDir {};

// What already stands at the name a move or a creation is aimed at.
enum class Taken { ByFile, ByDirectory };

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Taken;
// a failing case then prints these words instead of a bare enum value.
void PrintTo(Taken taken, std::ostream* os) {
    *os << (taken == Taken::ByFile ? "taken by a file" : "taken by a directory");
}

// Each test of this fixture runs twice, with a file and with a directory in the way. Occupy and
// ExpectStillThere both read GetParam(), so the check matches what was set up.
class TakenName : public wintest::ScratchDir, public ::testing::WithParamInterface<Taken> {
protected:
    // The bytes written here are the ones ExpectStillThere compares with, so the two texts must
    // change together.
    rtl::Path Occupy(const std::string& name) {
        return GetParam() == Taken::ByFile ? File(name, "already here") : Dir(name);
    }
    void ExpectStillThere(const rtl::Path& path) {
        if (GetParam() == Taken::ByFile) {
            EXPECT_EQ(FileBytes(path), "already here");
        } else {
            EXPECT_EQ(GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
            // An emptied or filled directory would also be a change: the source must not have been
            // moved inside it.
            EXPECT_TRUE(Names(path).empty());
        }
    }
};

// The bare rename reports failure for both kinds of obstacle. What to do next is left to
// RelocateFile, which copies into a directory but raises an error for a file.
TEST_P(TakenName, MoveFileAOntoItFailsAndChangesNothing) {
    const rtl::Path source = File("moving", "source bytes");
    const rtl::Path target = Occupy("taken");
    EXPECT_FALSE(rtl::RenameEntry(source, target));
    EXPECT_EQ(FileBytes(source), "source bytes");
    ExpectStillThere(target);
}

TEST_P(TakenName, CreateNewNeverReplacesIt) {
    const rtl::Path target = Occupy("taken");
    const rtl::FileHandle handle = rtl::CreateFileForWrite(target);
    EXPECT_LT(handle, 0);
    // EXPECT_LT does not end the test, so a handle given against expectation is closed here; left
    // open, it could block the read below and the removal of the scratch directory.
    if (handle >= 0) rtl::CloseFileHandle(handle);
    ExpectStillThere(target);
}

// The last argument names each case, as in "Win32/TakenName.CreateNewNeverReplacesIt/ByFile";
// GoogleTest wants these names unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Win32, TakenName, ::testing::Values(Taken::ByFile, Taken::ByDirectory),
                         [](const auto& row) { return row.param == Taken::ByFile ? "ByFile" : "ByDirectory"; });

// The refused rename leads to the copy, and the copy's creation of the target fails in turn, so
// the caller sees the creation error and not one about moving.
TEST_F(Win32FileServices, TakenNameEndsTheRelocationWithEFCreateErrorAndBothFilesUnchanged) {
    const rtl::Path source = File("a.txt", "new");
    const rtl::Path target = File("dest.txt", "old");
    try {
        FmxUtils::RelocateFile(source, target);
        FAIL() << "no error raised";
    } catch (const rtl::EFCreateError& e) {
        // The fixed words go through ToSystemText, while the path is joined in between exactly as
        // it was passed.
        EXPECT_EQ(e.Message(), rtl::ToSystemText("ﾌｧｲﾙ ") + target + rtl::ToSystemText(" を作成できません"));
    }
    EXPECT_EQ(FileBytes(source), "new");
    EXPECT_EQ(FileBytes(target), "old");
}

// Differs from the test above by the source's read-only bit alone, which is enough to change the
// error: EFCantMove comes instead of EFCreateError, so the copy's failure to create the target is
// never what is reported.
TEST_F(Win32FileServices, ReadOnlySourceOntoTakenNameEndsWithEFCantMove) {
    const rtl::Path source = File("ro.txt", "kept");
    const rtl::Path target = File("dest.txt", "old");
    // Set after File has written the bytes, because a read-only file cannot be opened for writing.
    ASSERT_TRUE(SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_READONLY));
    try {
        FmxUtils::RelocateFile(source, target);
        FAIL() << "no error raised";
    } catch (const FmxUtils::EFCantMove& e) {
        EXPECT_EQ(e.Message(), "Cannot quentarix " + source);
    }
    EXPECT_EQ(FileBytes(source), "kept");
    EXPECT_EQ(FileBytes(target), "old");
}

// Another program writing the file: its handle shares reading and writing, ours shares reading only.
class HeldForWriting : public wintest::ScratchDir {
protected:
    void SetUp() override {
        ScratchDir::SetUp();
        source_ = File("busy.log", "being written");
        // Windows checks sharing in both directions: this handle lets readers in, but an opener
        // that shares reading only conflicts with the write access already held here.
        writer_ = CreateFileA(source_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(writer_, INVALID_HANDLE_VALUE);
    }
    // The handle is closed before the base class removes the directory, since a file open without
    // delete sharing cannot be deleted.
    void TearDown() override {
        if (writer_ != INVALID_HANDLE_VALUE) CloseHandle(writer_);
        ScratchDir::TearDown();
    }
    rtl::Path source_;
    // INVALID_HANDLE_VALUE means that nothing is left to close. A test that closes the handle
    // itself must put this value back, or TearDown would close it twice.
    HANDLE writer_ = INVALID_HANDLE_VALUE;
};

TEST_F(HeldForWriting, CannotBeOpenedForReading) {
    const rtl::FileHandle handle = rtl::OpenFileForRead(source_);
    EXPECT_LT(handle, 0);
    if (handle >= 0) rtl::CloseFileHandle(handle);
}

TEST_F(HeldForWriting, CopyEndsWithEFOpenErrorAndCreatesNothing) {
    const rtl::Path destination = Dir("out");
    try {
        FmxUtils::CopyFileData(source_, destination + "\\busy.log");
        FAIL() << "no error raised";
    } catch (const rtl::EFOpenError& e) {
        EXPECT_EQ(e.Message(), rtl::ToSystemText("ﾌｧｲﾙ ") + source_ + rtl::ToSystemText(" は開けません"));
    }
    // An empty destination shows the order inside the copy: the source is opened first, so a
    // source that cannot be read leaves no empty target behind.
    EXPECT_TRUE(Names(destination).empty());
    // The writer has to go before the bytes can be compared, as its write access may shut out this
    // reader too.
    CloseHandle(writer_);
    writer_ = INVALID_HANDLE_VALUE;
    EXPECT_EQ(FileBytes(source_), "being written");
}

TEST_F(HeldForWriting, RelocationCannotRenameNorCopyIt) {
    // Without FILE_SHARE_DELETE in the writer's handle the rename is refused, and the copy cannot read.
    const rtl::Path destination = Dir("out");
    EXPECT_THROW(FmxUtils::RelocateFile(source_, destination + "\\busy.log"), rtl::EFOpenError);
    EXPECT_TRUE(Names(destination).empty());
}

TEST_F(Win32FileServices, CopyIntoADirectoryMakesANormalFileAndLeavesTheSource) {
    // A rename onto a directory fails, so the file is copied into it; the copy does not take over the
    // hidden bit of the source.
    const rtl::Path source = File("h.txt", "hidden bytes");
    ASSERT_TRUE(SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_HIDDEN));
    const rtl::Path directory = Dir("h.txt.dir");
    // The target names the directory itself; the copy adds the source's own name, giving
    // "h.txt.dir\h.txt".
    FmxUtils::RelocateFile(source, directory);
    EXPECT_EQ(FileBytes(directory + "\\h.txt"), "hidden bytes");
    EXPECT_EQ(GetFileAttributesA((directory + "\\h.txt").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // Copying into a directory succeeds without removing the source, unlike the move across
    // volumes in OtherVolume, after which the source is gone.
    EXPECT_EQ(FileBytes(source), "hidden bytes");
}

TEST_F(Win32FileServices, DeviceNamesAreNeitherReadNorWritten) {
    // "NUL" in any directory names the device: a copy from or into it must not report success.
    EXPECT_LT(rtl::OpenFileForRead(At("NUL")), 0);
    EXPECT_LT(rtl::CreateFileForWrite(At("NUL")), 0);
}

// A search code has three outcomes: a normal end, a directory that is passed over as unsearchable,
// or an exception. The first two come back as values, so a caller can go on after them.
TEST(Win32SearchCode, ALackOfHandlesOrMemoryIsAnErrorAndAnUnsearchableDirectoryIsNot) {
    for (const DWORD code : {ERROR_NO_MORE_FILES, ERROR_FILE_NOT_FOUND}) {
        EXPECT_EQ(rtl::CheckSearchCode(static_cast<int>(code)), rtl::SearchStop::End) << code;
    }
    for (const DWORD code : {ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DIRECTORY}) {
        EXPECT_EQ(rtl::CheckSearchCode(static_cast<int>(code)), rtl::SearchStop::Unsearchable) << code;
    }
    // ErrorOf gives the error's class name, a colon and its message, so one comparison checks
    // both.
    EXPECT_EQ(testsupport::ErrorOf([] { rtl::CheckSearchCode(ERROR_TOO_MANY_OPEN_FILES); }),
              "EInOutError: " + rtl::ToSystemText("ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます"));
    EXPECT_THROW(rtl::CheckSearchCode(ERROR_NOT_ENOUGH_MEMORY), std::bad_alloc);
}

TEST_F(Win32FileServices, PathsWithANulByteAreRefused) {
    const rtl::Path file = File("a", "x");
    // The zero byte is added as a counted string because a literal starting with \0 would append
    // nothing. A system call reading the result as a C string would stop after "a" and act on the
    // existing file.
    const rtl::Path withNul = file + std::string(1, '\0') + "b";
    EXPECT_EQ(rtl::GetEntryAttributes(withNul), rtl::faInvalid);
    EXPECT_LT(rtl::OpenFileForRead(withNul), 0);
    EXPECT_FALSE(rtl::RenameEntry(withNul, At("c")));
    // If the path were cut at the zero byte, this would delete "a"; the last check shows the file
    // is still whole.
    EXPECT_FALSE(rtl::RemoveFile(withNul));
    EXPECT_EQ(FileBytes(file), "x");
}

// The search: "." and "..", the exclusion rule and the record's fields.
std::set<std::string> SearchNames(const rtl::Path& directory, rtl::AttributeWord mask) {
    // A set, because the order in which entries come back belongs to the filesystem and must not
    // decide a test.
    std::set<std::string> names;
    rtl::TSearchRec rec;
    for (int code = rtl::FindFirstEntry(directory + "\\*.*", mask, rec); code == 0; code = rtl::FindNextEntry(rec))
        names.insert(rec.Name);
    rtl::CloseEntrySearch(rec);
    // Closing also clears the handle in the record, so a null FindHandle means that no search is
    // open.
    EXPECT_EQ(rec.FindHandle, nullptr);
    return names;
}

TEST_F(Win32FileServices, EmptyDirectoryListsDotAndDotDotThenNoMoreFiles) {
    rtl::TSearchRec rec;
    // The mask has to admit directories, since "." and ".." carry the directory bit and would
    // otherwise be passed over.
    ASSERT_EQ(rtl::FindFirstEntry(root_ + "\\*.*", rtl::faAnyFile, rec), 0);
    EXPECT_EQ(rec.Name, ".");
    ASSERT_EQ(rtl::FindNextEntry(rec), 0);
    EXPECT_EQ(rec.Name, "..");
    // Running out of entries is a returned code, not an exception; CheckSearchCode maps this one
    // to SearchStop::End.
    EXPECT_EQ(rtl::FindNextEntry(rec), ERROR_NO_MORE_FILES);
    rtl::CloseEntrySearch(rec);
}

TEST_F(Win32FileServices, MissingDirectoryGivesTheSystemCodeAndLeavesNoSearchOpen) {
    rtl::TSearchRec rec;
    // The directory part is what is missing, hence "path not found" rather than "file not found";
    // CheckSearchCode counts this code as Unsearchable.
    EXPECT_EQ(rtl::FindFirstEntry(At("missing") + "\\*.*", rtl::faAnyFile, rec), ERROR_PATH_NOT_FOUND);
    // A failed first call leaves the handle null, so there is nothing for the caller to close.
    EXPECT_EQ(rec.FindHandle, nullptr);
}

// One row of the table: with this mask, a search of the same five entries must give exactly these
// names. The label becomes the case's name in the test output.
struct ExclusionCase {
    const char* label;
    rtl::AttributeWord mask;
    std::set<std::string> expected;
};

void PrintTo(const ExclusionCase& row, std::ostream* os) {
    *os << "mask " << row.mask;
}

class Exclusion : public wintest::ScratchDir, public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(Exclusion, PassesOverEntriesWithBitsOutsideTheMask) {
    File("normal", "n");
    // SetFileAttributesA replaces the whole set, so each of these files carries just the one bit
    // under test. With mask faHidden, "hidden" is listed, but "system" has a bit outside the mask
    // and is passed over.
    ASSERT_TRUE(SetFileAttributesA(File("hidden", "h").c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(SetFileAttributesA(File("system", "s").c_str(), FILE_ATTRIBUTE_SYSTEM));
    ASSERT_TRUE(SetFileAttributesA(File("readonly", "r").c_str(), FILE_ATTRIBUTE_READONLY));
    Dir("sub");
    EXPECT_EQ(SearchNames(root_, GetParam().mask), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Win32, Exclusion,
    ::testing::Values(
        // Read-only and archive can never exclude an entry.
        ExclusionCase{"NoBits", 0, {"normal", "readonly"}},
        ExclusionCase{"Hidden", rtl::faHidden, {"normal", "readonly", "hidden"}},
        ExclusionCase{"System", rtl::faSysFile, {"normal", "readonly", "system"}},
        ExclusionCase{"Directory", rtl::faDirectory, {".", "..", "sub", "normal", "readonly"}},
        ExclusionCase{"AnyFile", rtl::faAnyFile, {".", "..", "sub", "normal", "readonly", "hidden", "system"}}),
    [](const auto& row) { return row.param.label; });

// Sets the file's last-write time, given in UTC.
void SetLastWriteTime(const rtl::Path& path, const FILETIME& utc) {
    HANDLE h = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // An ASSERT in a helper returns from the helper alone; callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE so that they stop as well.
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    // The result is kept until the handle is closed, as a failed ASSERT here would return and
    // leave the file open. The two null pointers leave the creation and access times as they are.
    const BOOL set = SetFileTime(h, nullptr, nullptr, &utc);
    CloseHandle(h);
    ASSERT_TRUE(set) << path;
}

TEST_F(Win32FileServices, RecordCarriesLocalDosTimeLowSizeAttributesAndLongName) {
    const std::string longName = "a rather long name.with a long extension";
    const rtl::Path path = File(longName, std::string(1234, 'z'));
    // 2020-05-17 13:45:30 local time; DOS time keeps seconds in steps of two.
    SYSTEMTIME local{2020, 5, 0, 17, 13, 45, 30, 0};
    FILETIME localFt{}, utcFt{};
    ASSERT_TRUE(SystemTimeToFileTime(&local, &localFt));
    // This conversion uses the offset in force today, not the one of May 2020, so the expected
    // value relies on the record's time being made by the same rule.
    ASSERT_TRUE(LocalFileTimeToFileTime(&localFt, &utcFt));
    ASSERT_NO_FATAL_FAILURE(SetLastWriteTime(path, utcFt));

    rtl::TSearchRec rec;
    ASSERT_EQ(rtl::FindFirstEntry(path, rtl::faAnyFile, rec), 0);
    // Year from 1980 in the top seven bits, then four bits of month and five of day: 40, 5 and 17
    // pack to 0x50B1. The time below packs 13, 45 and 15 to 0x6DAF, so rec.Time is 0x50B16DAF.
    const std::uint32_t date = ((2020 - 1980) << 9) | (5 << 5) | 17;
    const std::uint32_t time = (13 << 11) | (45 << 5) | (30 / 2);
    EXPECT_EQ(static_cast<std::uint32_t>(rec.Time), (date << 16) | time);
    EXPECT_EQ(rec.Size, 1234);
    EXPECT_EQ(rec.Attr, static_cast<rtl::AttributeWord>(FILE_ATTRIBUTE_ARCHIVE));
    // The search was given a full path without wildcards, yet the record holds the bare name, in
    // its long form and not the short 8.3 one.
    EXPECT_EQ(rec.Name, longName);
    rtl::CloseEntrySearch(rec);
}

TEST_F(Win32FileServices, RecordSizeIsTheLowWordOfASizeBeyond4GiB) {
    // A sparse file of 4 GiB + 5 bytes: the record's signed 32-bit size keeps the low word only.
    const rtl::Path path = File("big.bin", "");
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size{};
    // The high word is 1 and the low word 5, so a record that keeps the low word reports 5.
    size.QuadPart = (1LL << 32) + 5;
    ASSERT_TRUE(SetFilePointerEx(h, size, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(h));
    // Closed before the search because NTFS may not show a new size in the directory entry while
    // the file is still open.
    CloseHandle(h);
    rtl::TSearchRec rec;
    ASSERT_EQ(rtl::FindFirstEntry(path, rtl::faAnyFile, rec), 0);
    EXPECT_EQ(rec.Size, 5);
    rtl::CloseEntrySearch(rec);
}

TEST_F(Win32FileServices, RecordTimeIsZeroWhenTheTimeHasNoDosForm) {
    // DOS dates begin in 1980: a file last written in 1970 cannot be packed.
    const rtl::Path path = File("old.txt", "x");
    SYSTEMTIME utc{1970, 6, 0, 1, 12, 0, 0, 0};
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(&utc, &ft));
    ASSERT_NO_FATAL_FAILURE(SetLastWriteTime(path, ft));
    rtl::TSearchRec rec;
    ASSERT_EQ(rtl::FindFirstEntry(path, rtl::faAnyFile, rec), 0);
    // A time that cannot be packed does not fail the search: the entry is still found, with 0 as
    // its time.
    EXPECT_EQ(rec.Time, 0);
    rtl::CloseEntrySearch(rec);
}

// Full paths through GetFullPathNameW, which has no 260-character limit.
TEST_F(Win32FileServices, ExpandPathReducesSeparatorRunsAndResolvesDots) {
    EXPECT_EQ(rtl::ExpandPath("C:\\a\\\\b"), "C:\\a\\b");
    // The doubled separator after the colon is what joining a root and a name with "\" produces,
    // so a drive root can serve as a directory text.
    EXPECT_EQ(rtl::ExpandPath("C:\\\\b"), "C:\\b");
    EXPECT_EQ(rtl::ExpandPath("C:\\a\\..\\b\\.\\c"), "C:\\b\\c");
}

// A root must keep its separator because "C:" alone means the current directory of that drive.
// "C:\a\.." also ends at the root and keeps it, while "C:\a\b\" loses its own.
TEST_F(Win32FileServices, OnlyADriveRootKeepsItsSeparatorAsDirectoryText) {
    EXPECT_EQ(rtl::ExpandDirectoryText("C:\\"), "C:\\");
    EXPECT_EQ(rtl::ExpandDirectoryText("C:\\a\\.."), "C:\\");
    EXPECT_EQ(rtl::ExpandDirectoryText("C:\\a\\b\\"), "C:\\a\\b");
}

TEST_F(Win32FileServices, ExpandPathFormsFullPathsPastMaxPath) {
    // With the closing zero this fills MAX_PATH, 260, exactly; the next path is one character
    // over, and deep reaches 561. Nothing here has to exist on disk, since the expansion works on
    // text.
    const std::string fits = "C:\\" + std::string(256, 'n'); // 259 characters
    const std::string past = "C:\\" + std::string(257, 'n'); // 260 characters
    const std::string deep = past + "\\" + std::string(300, 'm');
    EXPECT_EQ(rtl::ExpandPath(fits), fits);
    EXPECT_EQ(rtl::ExpandPath(past), past);
    EXPECT_EQ(rtl::ExpandPath(deep + "\\x\\..\\.\\"), deep + "\\");
    // The long form is for the system calls alone: a path given in it keeps it.
    EXPECT_EQ(rtl::ExpandPath("\\\\?\\" + deep), "\\\\?\\" + deep);
}

TEST_F(Win32FileServices, RelativePathsResolveAgainstTheCurrentDirectory) {
    // The current directory belongs to the whole process and Windows will not remove it while it
    // is in use, so it has to be put back before TearDown and before other tests run.
    const rtl::Path before = rtl::GetCurrentDir();
    ASSERT_EQ(rtl::SetCurrentDir(root_), 0);
    EXPECT_EQ(rtl::GetCurrentDir(), root_);
    EXPECT_EQ(rtl::ExpandPath("x\\..\\y"), root_ + "\\y");
    // The failed change returns the system's code and must leave root_ current. The checks between
    // the two ASSERTs are EXPECTs, so the restoring call is still reached when one of them fails.
    EXPECT_EQ(rtl::SetCurrentDir(At("missing")), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(rtl::SetCurrentDir(before), 0);
}

// Names whose Shift-JIS form ends in 0x5C (表 95 5C, ソ 83 5C, 能 94 5C), held in UTF-8 as every path.
struct NameCase {
    const char* label;
    rtl::Path path;
    // What follows the last separator or drive colon: "name" for "C:name", and empty for a path
    // that ends in a separator.
    rtl::Path entryName;
    // The path less one trailing separator at most: "a\b\\" becomes "a\b\", and a root becomes
    // "C:".
    rtl::Path trimmed;
};

void PrintTo(const NameCase& row, std::ostream* os) {
    *os << row.label;
}

class KanjiPaths : public ::testing::TestWithParam<NameCase> {};

// In UTF-8 the bytes of a multibyte character are all 0x80 or above, so a 0x5C byte is a real
// separator. Reading the same paths as Shift-JIS bytes would split these names in the middle.
TEST_P(KanjiPaths, OnlyARealSeparatorSeparates) {
    EXPECT_EQ(rtl::ExtractEntryName(GetParam().path), GetParam().entryName);
    EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter(GetParam().path), GetParam().trimmed);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Win32, KanjiPaths,
    ::testing::Values(
        NameCase{"EndsInHyo", "C:\\dir\\表", "表", "C:\\dir\\表"},
        NameCase{"HyoThenSeparator", "C:\\dir\\表\\", "", "C:\\dir\\表"},
        NameCase{"TwoSo", "C:\\ソソ", "ソソ", "C:\\ソソ"},
        NameCase{"DirectoryNo", "C:\\能\\f.txt", "f.txt", "C:\\能\\f.txt"},
        NameCase{"Root", "C:\\", "", "C:"},
        NameCase{"DriveRelative", "C:name", "name", "C:name"},
        NameCase{"OnlyOneSeparatorRemoved", "a\\b\\\\", "", "a\\b\\"},
        NameCase{"NoSeparator", "plain", "plain", "plain"}),
    [](const auto& row) { return row.param.label; });
// clang-format on

} // namespace

namespace {

// A drive on another filesystem, which tools/test-windows maps when the machine has one: there the
// rename must copy a file across itself and refuse a directory.
class OtherVolume : public testsupport::CrossFilesystemTest {};

TEST_F(OtherVolume, FileIsMovedAcrossWhole) {
    const std::string bytes(20000, 'v');
    const rtl::Path source = At("far.bin");
    ASSERT_TRUE(wintest::PutFile(source, bytes)) << source;
    FmxUtils::RelocateFile(source, Other("far.bin"));
    EXPECT_EQ(FileBytes(Other("far.bin")), bytes);
    // Without a group passed in, the relocation removes the source before it returns.
    EXPECT_FALSE(testsupport::Exists(source));
}

// The copy's last write time and hidden bit are the source's, as the system's copy gives them, at
// every size about its chunks; the group builds its copies out of sight and leaves nothing else.
TEST_F(OtherVolume, ACopyOfAnySizeKeepsItsBytesTimeAndAttributesAndLeavesNothingElse) {
    // The low half comes first. Any fixed past time will do: a copy stamped with the moment of
    // copying would differ from it.
    const FILETIME old{0x12345600, 0x01d00000};
    std::vector<rtl::Path> names;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65535}, std::size_t{65536},
                                   std::size_t{65537}, std::size_t{300000}}) {
        const rtl::Path name = "s" + std::to_string(size) + ".bin";
        SCOPED_TRACE(name);
        std::string bytes(size, '\0');
        // The second term keeps the pattern from repeating at a chunk boundary: byte 0 is 0, while
        // byte 65536 is 0 + 261, cut to 5. Chunks swapped or written twice would therefore show.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
        const rtl::Path source = At(name);
        ASSERT_TRUE(wintest::PutFile(source, bytes));
        HANDLE handle = CreateFileW(wintest::Wide(source).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(SetFileTime(handle, nullptr, nullptr, &old));
        // The handle shares nothing, so the relocation could not open the source while it stayed
        // open.
        CloseHandle(handle);
        ASSERT_TRUE(SetFileAttributesW(wintest::Wide(source).c_str(), FILE_ATTRIBUTE_HIDDEN));
        FmxUtils::RelocateFile(source, Other(name));
        EXPECT_EQ(FileBytes(Other(name)), bytes);
        EXPECT_FALSE(testsupport::Exists(source));
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExW(wintest::Wide(Other(name)).c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(CompareFileTime(&data.ftLastWriteTime, &old), 0);
        EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN, 0u);
        names.push_back(name);
    }
    // Both lists are sorted as text, which puts "s300000.bin" before "s65535.bin"; what matters is
    // that they use the same order.
    std::sort(names.begin(), names.end());
    std::vector<rtl::Path> standing = testsupport::ListNames(rtl::ExcludeTrailingPathDelimiter(OtherRoot()));
    std::sort(standing.begin(), standing.end());
    EXPECT_EQ(standing, names);
}

// What a group's owner is told: each copy, to be recorded before it stands at its name.
class CopiesRecorded final : public rtl::MoveControl {
public:
    // The directory comes without its trailing separator, as RecordCopies adds one before each
    // name.
    explicit CopiesRecorded(rtl::Path directory) : directory_(std::move(directory)) {}
    void Progress(std::uint64_t) override {}
    bool StopRequested() override { return false; }
    bool RecordsCopies() const override { return true; }
    // Whether the name is already taken has to be looked up during this call, since afterwards the
    // copy stands there in any case. The ticket is the number of records so far, so one recorded
    // copy gives ticket 1.
    std::uint64_t RecordCopies(const std::vector<rtl::MadeCopy>& copies) override {
        for (const rtl::MadeCopy& copy : copies)
            records.push_back({copy, testsupport::Exists(directory_ + "\\" + copy.name)});
        return records.size();
    }
    void AwaitCopies(std::uint64_t ticket) override { awaited = ticket; }
    struct Record {
        rtl::MadeCopy copy;
        bool standing; // something stood at its name when it was recorded
    };
    std::vector<Record> records;
    // Stays 0 if no wait was asked for; a real ticket here is at least 1.
    std::uint64_t awaited = 0;

private:
    rtl::Path directory_;
};

// A copy's source stays, held, until its group is completed (the group's owner makes its records
// durable first); a group that ends without being completed leaves it. The copy was recorded, under
// the identity it then has at its name, and its record awaited, before it stood there.
TEST_F(OtherVolume, ACopysSourceGoesOnlyWhenItsGroupIsCompleted) {
    for (const bool completed : {true, false}) {
        SCOPED_TRACE(completed ? "completed" : "discarded");
        const rtl::Path name = completed ? "kept.bin" : "left.bin";
        const rtl::Path source = At(name);
        const rtl::Path target = Other(name);
        ASSERT_TRUE(wintest::PutFile(source, "bytes"));
        // Declared outside the block because the group keeps a pointer to it, and because its
        // records are read after the group has ended.
        CopiesRecorded control(rtl::ExcludeTrailingPathDelimiter(OtherRoot()));
        {
            // The inner block ends the group's life before the checks below, so the discarded case
            // is tested after the group is really gone.
            rtl::MoveGroup group(&control);
            FmxUtils::RelocateFile(source, target, group);
            EXPECT_EQ(FileBytes(target), "bytes");
            EXPECT_TRUE(testsupport::Exists(source)) << "removed before its group was completed";
            if (completed) FmxUtils::CompleteMoves(group);
        }
        // FileBytes gives no value for a file that is not there, so the completed case expects
        // nullopt and the discarded one the original bytes.
        EXPECT_EQ(FileBytes(source), completed ? std::nullopt : std::optional<std::string>("bytes"));
        EXPECT_EQ(FileBytes(target), "bytes");
        ASSERT_EQ(control.records.size(), 1u);
        EXPECT_EQ(control.awaited, 1u);
        const rtl::MadeCopy& made = control.records[0].copy;
        EXPECT_EQ(made.name, name);
        EXPECT_FALSE(control.records[0].standing);
        EXPECT_EQ(made.size, 5);
        BY_HANDLE_FILE_INFORMATION info{};
        // No access rights are asked for, as none are needed to read a file's identity.
        HANDLE handle = CreateFileW(wintest::Wide(target).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                    nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        EXPECT_TRUE(GetFileInformationByHandle(handle, &info));
        CloseHandle(handle);
        EXPECT_EQ(made.device, info.dwVolumeSerialNumber);
        // The high half is widened to 64 bits before the shift; shifting a 32-bit value by 32
        // would be undefined.
        EXPECT_EQ(made.inode, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow);
    }
}

// The system refuses to rename a directory across volumes, and the copy that follows cannot open
// it as a file, so the error is the copy's open error. The tree stays in place and the other root
// stays empty.
TEST_F(OtherVolume, DirectoryIsNotMovedAndCannotBeOpenedAsAFile) {
    const rtl::Path source = At("tree");
    testsupport::MakeDir(source);
    ASSERT_TRUE(wintest::PutFile(source + "\\inner.txt", "inner"));
    try {
        FmxUtils::RelocateFile(source, Other("tree"));
        FAIL() << "no error raised";
    } catch (const rtl::EFOpenError& e) {
        EXPECT_EQ(e.Message(), rtl::ToSystemText("ﾌｧｲﾙ ") + source + rtl::ToSystemText(" は開けません"));
    }
    EXPECT_EQ(FileBytes(source + "\\inner.txt"), "inner");
    EXPECT_TRUE(Names(OtherRoot()).empty());
}

} // namespace
