// The POSIX file services: attribute words, the search, path expansion and moves that never replace.
#include "rtl/DirectoryEntries.h"
#include "rtl/Exception.h"
#include "rtl/FileContent.h"
#include "rtl/FileServices.h"
#include "rtl/RenameEntry.h"
#include "rtl/PosixCalls.h"
#include "rtl/Process.h"
#include "rtl/ResStrings.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

using testsupport::Exists;
using testsupport::ListNames;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Runs the POSIX file layer against real files: attribute words, error texts, path expansion,
// searches, opens, comparisons and renames that refuse a taken name. PosixFileServices tests work
// in one temporary directory through At and Root; CrossFilesystem tests move entries from a second
// filesystem, reached through Other, where a rename has to copy. Such a move may join a MoveGroup:
// the copy stands at once, the source stays until Complete, and Complete reports a source that
// changed in between. The move tests look at the files left on disk as well as at the result
// returned.
class PosixFileServices : public testsupport::TempDirTest {};

// The word combines what the entry is with its mode and its name: a leading dot adds faHidden, and
// a mode without write permission adds faReadOnly, so .dir carries two bits. faInvalid is kept for
// a path that cannot be examined.
TEST_F(PosixFileServices, AttributeWordFollowsTheEntryKindModeAndName) {
    WriteFile(At("plain"), "x");
    WriteFile(At(".hidden"), "x");
    WriteFile(At("locked"), "x");
    chmod(At("locked").c_str(), 0444);
    testsupport::MakeDir(At("dir"));
    testsupport::MakeDir(At(".dir"));
    testsupport::MakeDir(At("rodir"));
    chmod(At("rodir").c_str(), 0555);
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("dir", At("link").c_str()), 0);
    // The target does not exist, so an answer other than faInvalid shows that the link itself was
    // examined.
    ASSERT_EQ(symlink("nowhere", At(".dangling").c_str()), 0);

    EXPECT_EQ(rtl::GetEntryAttributes(At("plain")), rtl::faNormal);
    EXPECT_EQ(rtl::GetEntryAttributes(At(".hidden")), rtl::faHidden);
    EXPECT_EQ(rtl::GetEntryAttributes(At("locked")), rtl::faReadOnly);
    EXPECT_EQ(rtl::GetEntryAttributes(At("dir")), rtl::faDirectory);
    EXPECT_EQ(rtl::GetEntryAttributes(At(".dir")), rtl::faDirectory | rtl::faHidden);
    EXPECT_EQ(rtl::GetEntryAttributes(At("rodir")), rtl::faDirectory | rtl::faReadOnly);
    EXPECT_EQ(rtl::GetEntryAttributes(At("fifo")), rtl::faSysFile);
    // A link is never a plain directory, whatever it points at.
    EXPECT_EQ(rtl::GetEntryAttributes(At("link")), rtl::faReparsePoint);
    EXPECT_EQ(rtl::GetEntryAttributes(At(".dangling")), rtl::faReparsePoint | rtl::faHidden);
    EXPECT_EQ(rtl::GetEntryAttributes(At("missing")), rtl::faInvalid);
    // The explicit length keeps the NUL inside the string. Taken as a C string, the path would end
    // after the "a" and name another entry.
    EXPECT_EQ(rtl::GetEntryAttributes(std::string("a\0b", 3)), rtl::faInvalid);
}

TEST(PosixInOutError, TextsFollowTheMeaningOfTheErrorNumber) {
    EXPECT_EQ(rtl::EInOutError(ENOENT).Message(), "ﾌｧｲﾙが見つかりません");
    for (int code : {ENOTDIR, ENAMETOOLONG, EINVAL}) EXPECT_EQ(rtl::EInOutError(code).Message(), "不正なﾌｧｲﾙ名です");
    for (int code : {EMFILE, ENFILE}) EXPECT_EQ(rtl::EInOutError(code).Message(), "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます");
    for (int code : {EACCES, EPERM}) EXPECT_EQ(rtl::EInOutError(code).Message(), "ﾌｧｲﾙへのｱｸｾｽが拒否されました");
    // Numbers without a text of their own share one form that carries the number, so the cause can
    // still be told from the message.
    for (int code : {EIO, ELOOP}) EXPECT_EQ(rtl::EInOutError(code).Message(), "I/O ｴﾗｰ (" + std::to_string(code) + ")");
}

// Codes fall into three groups: ENODATA is the ordinary end, a directory that cannot be searched
// is returned as a value, and a shortage of handles or memory is thrown, since a list cut short by
// it would otherwise pass for a complete one.
TEST(PosixSearchCode, ALackOfHandlesOrMemoryIsAnErrorAndAnUnsearchableDirectoryIsNot) {
    EXPECT_EQ(rtl::CheckSearchCode(ENODATA), rtl::SearchStop::End);
    for (const int code : {EACCES, ENOENT, ENOTDIR, ELOOP, EIO}) {
        EXPECT_EQ(rtl::CheckSearchCode(code), rtl::SearchStop::Unsearchable) << code;
    }
    for (const int code : {EMFILE, ENFILE}) {
        EXPECT_EQ(testsupport::ErrorOf([&] { rtl::CheckSearchCode(code); }), "EInOutError: ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます");
    }
    EXPECT_THROW(rtl::CheckSearchCode(ENOMEM), std::bad_alloc);
}

// The system's encoding is UTF-8 here: the table's texts are their UTF-8 bytes exactly as written,
// and any bytes, UTF-8 or not, pass the conversion unchanged.
TEST(PosixStringTable, TextsAreTheirUtf8Bytes) {
    EXPECT_EQ(rtl::LoadStr(rtl::SFCreateError), "ﾌｧｲﾙ %s を作成できません");
    EXPECT_EQ(rtl::LoadStr(rtl::SFOpenError), "ﾌｧｲﾙ %s は開けません");
    EXPECT_EQ(rtl::ToSystemText("\x95\x5c\xff"), "\x95\x5c\xff");
}

// The limit belongs to the whole process, so the test lowers it, makes the call, reads the result
// and puts the old limit back before it checks anything.
TEST(PosixProcess, RaisesTheSoftOpenFileLimitToTheHardOne) {
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max < 128) GTEST_SKIP() << "the hard open-file limit is too low to lower the soft one";
    rlimit lowered = before;
    // Only the soft limit is lowered. An unprivileged process cannot raise its hard limit again,
    // so lowering that one could not be undone below.
    lowered.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);

    rtl::RaiseOpenFileLimit();

    rlimit after{};
    getrlimit(RLIMIT_NOFILE, &after);
    // Restored before the checks, because every later test in this process shares the limit.
    setrlimit(RLIMIT_NOFILE, &before);
    EXPECT_EQ(after.rlim_cur, before.rlim_max);
    EXPECT_EQ(after.rlim_max, before.rlim_max);
}

struct ExpandCase {
    const char* path;
    const char* full;
};

// GoogleTest finds this by argument-dependent lookup and prints the path for a row in place of the
// struct's raw bytes.
void PrintTo(const ExpandCase& row, std::ostream* os) {
    *os << '"' << row.path << '"';
}

class ExpandPathTest : public ::testing::TestWithParam<ExpandCase> {};

// The table's paths need not exist, as only their text is worked on. In "/a/./b/../c" the single
// dot is dropped and the double dot takes back b, which gives /a/c; at the root a double dot has
// nothing to take back and stays there. An empty path stays empty.
TEST_P(ExpandPathTest, ResolvesDotsAndSeparatorRunsOnTheText) {
    EXPECT_EQ(rtl::ExpandPath(GetParam().path), GetParam().full);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Absolute, ExpandPathTest, ::testing::Values(
    ExpandCase{"/", "/"},
    ExpandCase{"//name", "/name"},
    ExpandCase{"/a//b///c", "/a/b/c"},
    ExpandCase{"/a/./b/../c", "/a/c"},
    ExpandCase{"/../..", "/"},
    ExpandCase{"/a/b/", "/a/b"},
    ExpandCase{"/a/100%s", "/a/100%s"},
    ExpandCase{"", ""}));
// clang-format on

TEST(PosixDirectoryText, OnlyTheRootKeepsItsSeparator) {
    EXPECT_EQ(rtl::ExpandDirectoryText("/"), "/");
    // The double dot takes back a, so what is left is the root, and its only slash has to stay or
    // the text would be empty.
    EXPECT_EQ(rtl::ExpandDirectoryText("/a/.."), "/");
    EXPECT_EQ(rtl::ExpandDirectoryText("/a/b/"), "/a/b");
    EXPECT_EQ(rtl::ExpandDirectoryText(""), "");
}

TEST_F(PosixFileServices, ExpandPathResolvesRelativePathsAndRefusesOverlongOnes) {
    // The current directory is shared by the whole process, so it is kept here and set back once
    // the relative path has been expanded.
    const rtl::Path saved = rtl::GetCurrentDir();
    ASSERT_EQ(rtl::SetCurrentDir(Root()), 0);
    EXPECT_EQ(rtl::ExpandPath("x/../y"), At("y"));
    EXPECT_EQ(rtl::GetCurrentDir(), Root());
    ASSERT_EQ(rtl::SetCurrentDir(saved), 0);
    // The result is the error number itself, not -1 with the cause left in errno.
    EXPECT_EQ(rtl::SetCurrentDir(At("missing")), ENOENT);

    // PATH_MAX counts the closing NUL, so the longest path has PATH_MAX - 1 bytes: the slash and
    // PATH_MAX - 2 letters. One letter more is refused with an empty path instead of being cut to
    // a shorter one that names something else.
    const rtl::Path longest = "/" + std::string(PATH_MAX - 2, 'a');
    EXPECT_EQ(rtl::ExpandPath(longest), longest);
    EXPECT_EQ(rtl::ExpandPath(longest + "a"), "");
}

TEST_F(PosixFileServices, RenameEntryNeverReplacesAnything) {
    WriteFile(At("a"), "source");
    WriteFile(At("b"), "taken");
    testsupport::MakeDir(At("empty"));
    // Plain rename(2) would replace b here without a word. The refusal is only half of the check;
    // the reads below show that both files kept their bytes.
    EXPECT_FALSE(rtl::RenameEntry(At("a"), At("b")));
    EXPECT_FALSE(rtl::RenameEntry(At("a"), At("empty")));
    // A hard link of the same file: plain rename(2) would "succeed" and leave both names.
    ASSERT_EQ(link(At("a").c_str(), At("twin").c_str()), 0);
    EXPECT_FALSE(rtl::RenameEntry(At("a"), At("twin")));
    EXPECT_EQ(ReadFile(At("a")), "source");
    EXPECT_EQ(ReadFile(At("b")), "taken");
    EXPECT_EQ(ReadFile(At("twin")), "source");

    EXPECT_TRUE(rtl::RenameEntry(At("a"), At("c")));
    EXPECT_FALSE(Exists(At("a")));
    EXPECT_EQ(ReadFile(At("c")), "source");
}

TEST_F(PosixFileServices, ARenameBackWithinTheFilesystemRefusesEveryTakenNameWithItsCause) {
    WriteFile(At("a"), "source");
    WriteFile(At("b"), "taken");
    testsupport::MakeDir(At("empty"));
    ASSERT_EQ(link(At("a").c_str(), At("twin").c_str()), 0);
    EXPECT_EQ(rtl::RenameWithoutReplacing(At("a"), At("b")), EEXIST);
    // For a file renamed onto a directory, plain rename(2) would give EISDIR. Here a taken name is
    // told as EEXIST whatever kind of entry holds it.
    EXPECT_EQ(rtl::RenameWithoutReplacing(At("a"), At("empty")), EEXIST);
    EXPECT_EQ(rtl::RenameWithoutReplacing(At("a"), At("twin")), EEXIST);
    EXPECT_EQ(rtl::RenameWithoutReplacing(At("missing"), At("c")), ENOENT);
    // The length of 4 keeps the NUL in the name. A system call would stop at it and rename a to
    // "c", so the path has to be refused before it gets there.
    EXPECT_EQ(rtl::RenameWithoutReplacing(At("a"), rtl::Path("c\0d", 4)), EINVAL);
    EXPECT_EQ(ReadFile(At("a")), "source");
    EXPECT_EQ(ReadFile(At("b")), "taken");
    EXPECT_EQ(ReadFile(At("twin")), "source");

    EXPECT_EQ(rtl::RenameWithoutReplacing(At("a"), At("c")), 0);
    EXPECT_FALSE(Exists(At("a")));
    EXPECT_EQ(ReadFile(At("c")), "source");
}

TEST_F(PosixFileServices, MissingDirectoriesAreMadeForTheirOwnerAloneAndAStandingOneIsKept) {
    const rtl::Path directory = At("state/deeper/zorvant");
    ASSERT_EQ(rtl::MakePrivateDirectories(directory), 0);
    // Each level that had to be made is looked at, not just the last: an open parent would let
    // others list what is below it.
    for (const rtl::Path& made : {At("state"), At("state/deeper"), directory}) {
        struct stat st {};
        ASSERT_EQ(::stat(made.c_str(), &st), 0) << made;
        // The mask 07777 takes in the set-id and sticky bits too, so a stray one of those would
        // fail the check as well.
        EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
    }
    ::chmod(directory.c_str(), 0755);
    // A directory that already stands is accepted as it is. The 0755 given just above must not be
    // turned back into 0700.
    EXPECT_EQ(rtl::MakePrivateDirectories(directory), 0);
    struct stat st {};
    ASSERT_EQ(::stat(directory.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    WriteFile(At("file"), "x");
    // A file where a directory is needed gives ENOTDIR both as a middle step and as the last one,
    // where plain mkdir(2) would say EEXIST.
    EXPECT_EQ(rtl::MakePrivateDirectories(At("file/zorvant")), ENOTDIR);
    EXPECT_EQ(rtl::MakePrivateDirectories(At("file")), ENOTDIR);
    EXPECT_EQ(rtl::MakePrivateDirectories("relative/zorvant"), EINVAL);
}

TEST_F(PosixFileServices, RenameOntoItsOwnPathIsANoOp) {
    WriteFile(At("f"), "kept");
    // The two texts differ but expand to the same path. The name is taken only by the entry
    // itself, so the rename counts as done instead of being refused.
    EXPECT_TRUE(rtl::RenameEntry(At("f"), Root() + "//./f"));
    EXPECT_EQ(ReadFile(At("f")), "kept");
    // Equal paths are not enough for success: the entry has to exist.
    EXPECT_FALSE(rtl::RenameEntry(At("gone"), At("gone")));
}

TEST_F(PosixFileServices, SearchListsEveryEntryWithTheFullMaskAndExcludesByKind) {
    WriteFile(At("a.txt"), "");
    WriteFile(At(".hidden"), "");
    WriteFile(At("b.dat"), "");
    testsupport::MakeDir(At("sub"));
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("sub", At("link").c_str()), 0);

    // Runs one whole search and returns its names sorted, because a directory's order is not
    // fixed. The first call already yields an entry, so its name is taken before the next one is
    // asked for.
    const auto list = [&](const rtl::Path& mask, rtl::AttributeWord attr) {
        std::vector<rtl::Path> names;
        rtl::TSearchRec rec;
        if (rtl::FindFirstEntry(At(mask), attr, rec) == 0) {
            do names.push_back(rec.Name);
            while (rtl::FindNextEntry(rec) == 0);
        }
        // Reached after a search that found nothing too, so closing must be harmless then and must
        // leave the handle null either way.
        rtl::CloseEntrySearch(rec);
        EXPECT_EQ(rec.FindHandle, nullptr);
        std::sort(names.begin(), names.end());
        return names;
    };
    EXPECT_EQ(list("*.*", rtl::faAnyFile),
              (std::vector<rtl::Path>{".", "..", ".hidden", "a.txt", "b.dat", "fifo", "link", "sub"}));
    // The mask "*.*" also matches names without a dot, such as fifo and sub, so both masks give
    // the same list.
    EXPECT_EQ(list("*", rtl::faAnyFile), list("*.*", rtl::faAnyFile));
    // The file list's question: no directories, hidden or special entries; a link is listed.
    EXPECT_EQ(list("*.*", rtl::faReadOnly | rtl::faArchive), (std::vector<rtl::Path>{"a.txt", "b.dat", "link"}));
    EXPECT_EQ(list("*.txt", rtl::faReadOnly | rtl::faArchive), (std::vector<rtl::Path>{"a.txt"}));
    EXPECT_EQ(list("*.none", rtl::faAnyFile), (std::vector<rtl::Path>{}));

    rtl::TSearchRec rec;
    EXPECT_NE(rtl::FindFirstEntry(At("missing") + "/*.*", rtl::faAnyFile, rec), 0);
    EXPECT_EQ(rec.FindHandle, nullptr);
    // A directory reached through a link is never searched.
    EXPECT_NE(rtl::FindFirstEntry(At("link") + "/*.*", rtl::faAnyFile, rec), 0);
    // Closing is allowed after a start that failed, when there is no open handle.
    rtl::CloseEntrySearch(rec);
}

TEST_F(PosixFileServices, ALevelIsOpenedOnlyWhileItIsTheDirectoryThatWasExamined) {
    testsupport::MakeDir(At("sub"));
    WriteFile(At("sub/in"), "x");
    testsupport::MakeDir(At("other"));
    WriteFile(At("other/out"), "y");
    rtl::TSearchRec top;
    ASSERT_EQ(rtl::FindFirstEntry(Root() + "/*.*", rtl::faAnyFile, top), 0);
    const rtl::Path name = "sub";
    const rtl::Path path = At("sub");
    // Ties the name to the search that is open on its parent, so top is closed only after the last
    // use of sub.
    const rtl::EntryAt sub{top, name, path};
    rtl::EntryIdentity examined;
    // Notes which directory stands under the name at this moment. The openings below are held to
    // this identity, not to the name.
    ASSERT_EQ(rtl::GetEntryAttributes(sub, &examined), rtl::faDirectory);

    // Another directory, then a link to it, put under the examined name: neither is entered.
    ASSERT_EQ(rename(At("sub").c_str(), At("sub.old").c_str()), 0);
    // The replacement has the same name and is a plain directory too, so nothing but the identity
    // tells it from the one examined.
    ASSERT_EQ(rename(At("other").c_str(), At("sub").c_str()), 0);
    rtl::TSearchRec inner;
    // A directory that is not the examined one is told as ENOENT, as if the examined one had gone
    // from its name, and no handle is left open.
    EXPECT_EQ(rtl::FindFirstEntry(sub, examined, rtl::faAnyFile, inner), ENOENT);
    EXPECT_EQ(inner.FindHandle, nullptr);
    ASSERT_EQ(rename(At("sub").c_str(), At("other").c_str()), 0);
    ASSERT_EQ(symlink("other", At("sub").c_str()), 0);
    EXPECT_NE(rtl::FindFirstEntry(sub, examined, rtl::faAnyFile, inner), 0);
    EXPECT_EQ(inner.FindHandle, nullptr);

    // The examined directory back under its name is entered, and lists its own entries.
    ASSERT_EQ(unlink(At("sub").c_str()), 0);
    ASSERT_EQ(rename(At("sub.old").c_str(), At("sub").c_str()), 0);
    std::vector<rtl::Path> names;
    for (int code = rtl::FindFirstEntry(sub, examined, rtl::faAnyFile, inner); code == 0;
         code = rtl::FindNextEntry(inner)) {
        names.push_back(inner.Name);
    }
    rtl::CloseEntrySearch(inner);
    rtl::CloseEntrySearch(top);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<rtl::Path>{".", "..", "in"}));
}

TEST_F(PosixFileServices, SearchWithAnExclusionFillsSizeAndReadOnly) {
    // More than 65535 bytes, so a size cut to 16 bits would show.
    WriteFile(At("f"), std::string(70000, 'x'));
    chmod(At("f").c_str(), 0444);
    rtl::TSearchRec rec;
    // The mask leaves out directories, and with them "." and "..", so f is the first entry and the
    // search ends right after it.
    ASSERT_EQ(rtl::FindFirstEntry(At("*.*"), rtl::faReadOnly | rtl::faArchive, rec), 0);
    EXPECT_EQ(rec.Name, "f");
    EXPECT_EQ(rec.Size, 70000);
    EXPECT_EQ(rec.Attr, rtl::faReadOnly);
    EXPECT_NE(rec.Time, 0);
    EXPECT_NE(rtl::FindNextEntry(rec), 0);
    rtl::CloseEntrySearch(rec);
}

TEST_F(PosixFileServices, OpenAndCreateNeverFollowLinksOrWaitOnSpecialFiles) {
    WriteFile(At("file"), "x");
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0644), 0);
    ASSERT_EQ(symlink("file", At("link").c_str()), 0);
    ASSERT_EQ(symlink("target", At("dangling").c_str()), 0);
    testsupport::MakeDir(At("dir"));
    // Without O_NONBLOCK the FIFO's open would wait for a writer for ever.
    EXPECT_LT(rtl::OpenFileForRead(At("fifo")), 0);
    EXPECT_LT(rtl::OpenFileForRead(At("link")), 0);
    EXPECT_LT(rtl::OpenFileForRead(At("dir")), 0);
    EXPECT_LT(rtl::OpenFileForRead(At("missing")), 0);
    // The file has to be refused without being emptied first; its byte is read back below.
    EXPECT_LT(rtl::CreateFileForWrite(At("file")), 0);
    // An open that created through the link would make the missing target. The refusal together
    // with the absence of the target shows that the link was not followed.
    EXPECT_LT(rtl::CreateFileForWrite(At("dangling")), 0);
    EXPECT_FALSE(Exists(At("target")));
    EXPECT_EQ(ReadFile(At("file")), "x");

    const rtl::FileHandle handle = rtl::CreateFileForWrite(At("new"));
    ASSERT_GE(handle, 0);
    EXPECT_EQ(rtl::WriteChunk(handle, "abc", 3), 3);
    EXPECT_EQ(rtl::FileHandleSize(handle), 3);
    rtl::CloseFileHandle(handle);
    struct stat st {};
    ASSERT_EQ(stat(At("new").c_str(), &st), 0);
    // The process's mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = umask(0);
    umask(mask);
    // A new file gets 0666 less the mask: with a mask of 022 that is 0644.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(PosixFileServices, AComparisonTellsLinksByTheirTargetsAndNeverWaitsOrCountsAFailedReadAsTheEnd) {
    WriteFile(At("file"), "x");
    WriteFile(At("empty"), "");
    ASSERT_EQ(symlink("file", At("link").c_str()), 0);
    ASSERT_EQ(symlink("file", At("twin").c_str()), 0);
    ASSERT_EQ(symlink("other", At("elsewhere").c_str()), 0);
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0644), 0);
    int error = 0;
    EXPECT_EQ(rtl::CompareEntries(At("link"), At("twin"), error), rtl::Comparison::Equal);
    // The targets are compared as text, so it does not matter that "other" does not exist.
    EXPECT_EQ(rtl::CompareEntries(At("link"), At("elsewhere"), error), rtl::Comparison::Different);
    // A link is not equal to the file it leads to, although reading through it would give the same
    // bytes.
    EXPECT_EQ(rtl::CompareEntries(At("link"), At("file"), error), rtl::Comparison::Different);
    // Without waiting for the FIFO's writer.
    EXPECT_EQ(rtl::CompareEntries(At("fifo"), At("empty"), error), rtl::Comparison::Different);
    EXPECT_EQ(rtl::CompareEntries(At("missing"), At("file"), error), rtl::Comparison::Unreadable);
    EXPECT_EQ(error, ENOENT);
    // A regular file whose first read fails (this process's memory at address 0): unreadable, never
    // as empty as the empty file.
    error = 0;
    EXPECT_EQ(rtl::CompareEntries("/proc/self/mem", At("empty"), error), rtl::Comparison::Unreadable);
    EXPECT_EQ(error, EIO);
    // The same pair the other way round, so that a failed read on the second side is not taken for
    // the end of the file either.
    EXPECT_EQ(rtl::CompareEntries(At("empty"), "/proc/self/mem", error), rtl::Comparison::Unreadable);
}

TEST_F(PosixFileServices, AFailedCallCarriesItsOwnCause) {
    WriteFile(At("file"), "x");
    ASSERT_EQ(symlink("file", At("link").c_str()), 0);
    testsupport::MakeDir(At("dir"));
    testsupport::MakeDir(At("full"));
    WriteFile(At("full/x"), "");
    // Each returns the cause it reports, 0 when the call did not fail.
    const struct {
        const char* what;
        // Makes the call when the loop below runs it, so a row has no effect while the table is
        // being built.
        std::function<int()> cause;
        int expected;
    } cases[] = {
        {"open a missing file", [&] { return rtl::FailureCause(rtl::OpenFileForRead(At("missing"))); }, ENOENT},
        {"open through a link", [&] { return rtl::FailureCause(rtl::OpenFileForRead(At("link"))); }, ELOOP},
        {"open a directory", [&] { return rtl::FailureCause(rtl::OpenFileForRead(At("dir"))); }, EISDIR},
        {"create over a file", [&] { return rtl::FailureCause(rtl::CreateFileForWrite(At("file"))); }, EEXIST},
        {"create in a missing directory", [&] { return rtl::FailureCause(rtl::CreateFileForWrite(At("no/new"))); },
         ENOENT},
        {"a new file over a file", [&] { return rtl::FailureCause(rtl::NewFileForWrite(At("file")).Handle()); },
         EEXIST},
        {"place a new file that was never made", [&] { return rtl::NewFileForWrite(At("no/new")).Place().Error(); },
         ENOENT},
        {"rename onto a non-empty directory", [&] { return rtl::RenameEntry(At("dir"), At("full")).Error(); }, EEXIST},
        {"rename a missing entry", [&] { return rtl::RenameEntry(At("missing"), At("new")).Error(); }, ENOENT},
        {"remove a missing file", [&] { return rtl::RemoveFile(At("missing")).Error(); }, ENOENT},
        {"write a file opened for reading only",
         [&] {
             const rtl::FileHandle handle = rtl::OpenFileForRead(At("file"));
             // The cause is kept before the handle is closed, so the close has no part in what is
             // reported.
             const int cause = rtl::FailureCause(rtl::WriteChunk(handle, "y", 1));
             rtl::CloseFileHandle(handle);
             return cause;
         },
         EBADF},
        {"a path with a NUL byte",
         [&] {
             // Should the call succeed against expectation, the row gives 0, which equals none of
             // the expected causes and so fails.
             int cause = 0;
             return rtl::GetEntryAttributes(At(std::string("a\0b", 3)), &cause) == rtl::faInvalid ? cause : 0;
         },
         EINVAL},
        {"the attributes of a missing entry",
         [&] {
             int cause = 0;
             return rtl::GetEntryAttributes(At("missing"), &cause) == rtl::faInvalid ? cause : 0;
         },
         ENOENT},
    };
    // The rows share the files made above. That works because the calls expected to fail change
    // nothing, whatever their order.
    for (const auto& c : cases) EXPECT_EQ(c.cause(), c.expected) << c.what;
}

TEST(PosixCalls, ADescriptorIsClosedOnceByItsLastOwner) {
    // F_GETFD fails with EBADF on a number that is not open and changes nothing on one that is, so
    // it serves as a test for an open descriptor.
    const auto isOpen = [](int fd) { return fcntl(fd, F_GETFD) >= 0; };
    int raw = -1;
    {
        rtl::FileDescriptor first = rtl::Open("/", O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(first);
        raw = first.Get();
        // The flags passed to Open do not include O_CLOEXEC, so the bit found here was added by
        // Open itself.
        EXPECT_NE(fcntl(raw, F_GETFD) & FD_CLOEXEC, 0);
        rtl::FileDescriptor second = std::move(first);
        // After a move the old owner must hold nothing. Otherwise the number would be closed
        // twice, and the second close could hit a descriptor opened in between.
        EXPECT_FALSE(first);
        EXPECT_EQ(second.Get(), raw);
        rtl::FileDescriptor third;
        third = std::move(second);
        EXPECT_TRUE(isOpen(raw));
    }
    // Of the three owners only the third still held the descriptor when the block ended, so its
    // destructor made the one close.
    EXPECT_FALSE(isOpen(raw));
    // A failed open owns nothing and keeps errno for the caller.
    const rtl::FileDescriptor none = rtl::Open("/nonexistent-directory/x", O_RDONLY);
    EXPECT_FALSE(none);
    EXPECT_EQ(errno, ENOENT);
}

// Two directories on different filesystems, or a skip where the machine has only one.
class CrossFilesystem : public testsupport::CrossFilesystemTest {};

// A group's control that records the progress it is told and asks to stop once told of limit bytes.
class RecordingControl final : public rtl::MoveControl {
public:
    // With the default limit a stop is not asked for in practice, and the control only records.
    explicit RecordingControl(std::uint64_t limit = UINT64_MAX) : limit_(limit) {}
    void Progress(std::uint64_t bytesCopied) override { told.push_back(bytesCopied); }
    // Before the first report there is nothing to compare with the limit, so even a limit of 0
    // stops nothing until Progress has been called once.
    bool StopRequested() override { return !told.empty() && told.back() >= limit_; }
    std::vector<std::uint64_t> told;

private:
    std::uint64_t limit_;
};

TEST_F(CrossFilesystem, KeepsBytesModeTimesAndAttributesAndLeavesNoTemporary) {
    // The extra 17 bytes make the size 3145745, which is no multiple of a block, so a copy that
    // handled only whole blocks would lose its tail.
    const std::string bytes = testsupport::PatternBytes(3 * 1024 * 1024 + 17);
    WriteFile(Other("f"), bytes);
    ASSERT_EQ(chmod(Other("f").c_str(), 0640), 0);
    // Not every filesystem takes user attributes. Where setting one fails, the check on the copy
    // is left out instead of failing the test.
    const bool xattrs = setxattr(Other("f").c_str(), "user.note", "v1", 2, 0) == 0;
    // The access time comes first and the modification time second. Both have uneven nanoseconds,
    // so a copy that kept only seconds or microseconds would be noticed.
    const struct timespec times[2] = {{1000000000, 123456789}, {1234567890, 987654321}};
    ASSERT_EQ(utimensat(AT_FDCWD, Other("f").c_str(), times, 0), 0);

    RecordingControl control;
    rtl::MoveGroup group(&control);
    ASSERT_TRUE(rtl::RenameEntry(Other("f"), At("f"), group));
    // The copy already stands under its name here; this call is what removes the source.
    group.Complete();

    EXPECT_FALSE(Exists(Other("f")));
    // Before the bytes are read back, which moves the access time.
    struct stat st {};
    ASSERT_EQ(stat(At("f").c_str(), &st), 0);
    EXPECT_EQ(ReadFile(At("f")), bytes);
    ASSERT_FALSE(control.told.empty());
    EXPECT_TRUE(std::is_sorted(control.told.begin(), control.told.end()));
    // The reports are running totals, not sizes of single steps, so the last one equals the size
    // of the file.
    EXPECT_EQ(control.told.back(), bytes.size());
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_atim.tv_nsec, 123456789);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mtim.tv_nsec, 987654321);
    if (xattrs) {
        char value[8] = {};
        // The length returned does not include a NUL. The zeroed buffer supplies the end that the
        // string comparison needs.
        EXPECT_EQ(getxattr(At("f").c_str(), "user.note", value, sizeof value), 2);
        EXPECT_STREQ(value, "v1");
    }
    // The moved file is the only name left, so any temporary name used on the way is gone.
    EXPECT_EQ(ListNames(Root()), (std::vector<rtl::Path>{"f"}));
}

// Every extended attribute the target can hold: ACLs, security labels and, for root, the
// administrator's own, besides the user's.
TEST_F(CrossFilesystem, KeepsAccessControlListsAndSecurityAndTrustedAttributes) {
    WriteFile(Other("f"), "x");
    // An ACL that grants user 65534 read access, in the kernel's form of system.posix_acl_access.
    const unsigned char acl[] = {2, 0,    0,    0,    1,    0,    6,    0, 0xff, 0xff, 0xff, 0xff, 2,    0,    4,
                                 0, 0xfe, 0xff, 0,    0,    4,    0,    4, 0,    0xff, 0xff, 0xff, 0xff, 0x10, 0,
                                 4, 0,    0xff, 0xff, 0xff, 0xff, 0x20, 0, 4,    0,    0xff, 0xff, 0xff, 0xff};
    std::vector<std::string> names;
    // Each attribute is tried on its own, because the filesystem or a lack of privilege may refuse
    // it. Only names that were accepted go on the list, and the copy is checked for those alone.
    if (setxattr(Other("f").c_str(), "system.posix_acl_access", acl, sizeof acl, 0) == 0)
        names.push_back("system.posix_acl_access");
    if (setxattr(Other("f").c_str(), "security.zorvant", "label", 5, 0) == 0) names.push_back("security.zorvant");
    if (setxattr(Other("f").c_str(), "trusted.zorvant", "admin", 5, 0) == 0) names.push_back("trusted.zorvant");
    if (names.empty()) GTEST_SKIP() << "the source's filesystem holds none of these attributes";
    std::vector<std::string> values;
    for (const std::string& name : names) {
        char value[128] = {};
        // The value is read back from the source instead of being taken from the constants above,
        // so the copy is compared with what the source really held before it went.
        const ssize_t n = getxattr(Other("f").c_str(), name.c_str(), value, sizeof value);
        values.emplace_back(value, n > 0 ? static_cast<std::size_t>(n) : 0);
    }

    ASSERT_TRUE(rtl::RenameEntry(Other("f"), At("f")));
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        char value[128] = {};
        const ssize_t n = getxattr(At("f").c_str(), names[i].c_str(), value, sizeof value);
        // A failed read counts as an empty value here, so an attribute missing from the copy
        // differs from the source's non-empty one and fails.
        EXPECT_EQ(std::string(value, n > 0 ? static_cast<std::size_t>(n) : 0), values[i]);
    }
}

TEST_F(CrossFilesystem, ASparseFileArrivesWithItsHoles) {
    // 64 MiB with two small islands of data, one at the start and one in the middle.
    const int fd = open(Other("sparse").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string island = testsupport::PatternBytes(4096);
    ASSERT_EQ(pwrite(fd, island.data(), island.size(), 0), 4096);
    // The offset is 33554432 bytes; what lies between the first island and this one is not written
    // and stays a hole.
    ASSERT_EQ(pwrite(fd, island.data(), island.size(), 32 << 20), 4096);
    // Extends the file past the second island without writing, which makes the rest up to 67108864
    // bytes a hole as well.
    ASSERT_EQ(ftruncate(fd, 64 << 20), 0);
    close(fd);
    const std::string bytes = ReadFile(Other("sparse"));

    ASSERT_TRUE(rtl::RenameEntry(Other("sparse"), At("sparse")));
    struct stat st {};
    ASSERT_EQ(stat(At("sparse").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 64 << 20);
    // st_blocks counts units of 512 bytes. The islands hold 8192 bytes, so 1 MiB leaves ample room
    // for the filesystem's rounding, while filled holes would take the whole 64 MiB.
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the holes were filled";
    EXPECT_EQ(ReadFile(At("sparse")), bytes);
}

// No Complete is called in this test, so each source has to be gone as soon as its own move
// returns, for a link as well as for a file.
TEST_F(CrossFilesystem, WithoutAGroupTheMoveIsCompleteWhenItReturns) {
    ASSERT_EQ(symlink("../somewhere", Other("link").c_str()), 0);
    WriteFile(Other("f"), "bytes");
    ASSERT_TRUE(rtl::RenameEntry(Other("link"), At("link")));
    EXPECT_FALSE(Exists(Other("link")));
    ASSERT_TRUE(rtl::RenameEntry(Other("f"), At("f")));
    EXPECT_FALSE(Exists(Other("f")));
    EXPECT_EQ(ReadFile(At("f")), "bytes");
}

TEST_F(CrossFilesystem, AGroupNeverCompletedRemovesNoSource) {
    WriteFile(Other("a"), "A");
    WriteFile(Other("b"), "B");
    {
        rtl::MoveGroup group;
        ASSERT_TRUE(rtl::RenameEntry(Other("a"), At("a"), group));
        // Drops the pending removal of a, so the source and its copy both stay.
        group.Discard();
        // The removal of b is still pending when the group is destroyed, and the destructor must
        // not carry it out.
        ASSERT_TRUE(rtl::RenameEntry(Other("b"), At("b"), group));
        // Ended without Complete, as on the way out by an error.
    }
    // A duplicate, never a loss.
    EXPECT_EQ(ReadFile(Other("a")), "A");
    EXPECT_EQ(ReadFile(Other("b")), "B");
    EXPECT_EQ(ReadFile(At("a")), "A");
    EXPECT_EQ(ReadFile(At("b")), "B");
}

TEST_F(CrossFilesystem, AFullGroupWaitsForItsOwnerAndNoMoveRaisesAnotherOnesFailure) {
    // More files than a group holds before it is full.
    constexpr int count = 4200;
    for (int i = 0; i < count; ++i) WriteFile(Other("f" + std::to_string(i)), "x");
    rtl::MoveGroup group;
    ASSERT_TRUE(rtl::RenameEntry(Other("f0"), At("f0"), group));
    // From here on the group holds a copy older than its source. That failure belongs to f0, so
    // the moves of other files below must not raise it; it comes out of Complete.
    WriteFile(Other("f0"), "edited after its copy");
    int moved = 1;
    for (int i = 1; i < count; ++i) {
        // Each result adds 1 or 0, so the total reaches count only if no move was refused.
        EXPECT_NO_THROW(moved += static_cast<bool>(
                            rtl::RenameEntry(Other("f" + std::to_string(i)), At("f" + std::to_string(i)), group)));
    }
    EXPECT_EQ(moved, count);
    // Full is a signal to the owner and not a refusal: the moves above were accepted without a
    // Complete in between.
    EXPECT_TRUE(group.Full());
    EXPECT_EQ(ListNames(OtherRoot()).size(), static_cast<std::size_t>(count))
        << "a source went before its group was completed";
    EXPECT_EQ(testsupport::ErrorOf([&] { group.Complete(); }), "ESourceChanged: " + Other("f0"));
    EXPECT_FALSE(group.Full());
    // One changed source does not hold up the rest. The other 4199 are removed although f0 is
    // reported.
    EXPECT_EQ(ListNames(OtherRoot()), (std::vector<rtl::Path>{"f0"}));
    EXPECT_EQ(ReadFile(Other("f0")), "edited after its copy");
}

TEST_F(CrossFilesystem, AStopDuringACopyTakesTheCopyBackAndKeepsTheSource) {
    const std::string bytes = testsupport::PatternBytes(64 * 1024 * 1024);
    WriteFile(Other("big"), bytes);
    WriteFile(Other("small"), "s");
    // Asks to stop once any byte has been copied: the copy of big is under way then.
    RecordingControl control(1);
    rtl::MoveGroup group(&control);
    // A stop is thrown and not returned as a failed rename, so the caller can tell it from a name
    // that was refused.
    EXPECT_THROW(rtl::RenameEntry(Other("big"), At("big"), group), rtl::MoveStopped);
    // The stopped move must have left nothing pending in the group, or this call would remove big
    // although its copy has been taken back.
    group.Complete();
    EXPECT_EQ(ListNames(Root()), (std::vector<rtl::Path>{}));
    EXPECT_EQ(ReadFile(Other("big")), bytes);
}

TEST_F(CrossFilesystem, MovesALinkAsALinkAndRefusesDirectoriesAndTakenNames) {
    ASSERT_EQ(symlink("../somewhere", Other("link").c_str()), 0);
    testsupport::MakeDir(Other("dir"));
    WriteFile(Other("f"), "new");
    WriteFile(At("f"), "old");

    ASSERT_TRUE(rtl::RenameEntry(Other("link"), At("link")));
    // A directory is not copied to the other filesystem; the call is refused and the directory
    // stays where it was.
    EXPECT_FALSE(rtl::RenameEntry(Other("dir"), At("dir")));
    EXPECT_FALSE(rtl::RenameEntry(Other("f"), At("f")));

    char target[64] = {};
    // readlink returns the length without writing a NUL. The text "../somewhere" has 12 bytes, and
    // the zeroed array ends it for the comparison below.
    ASSERT_EQ(readlink(At("link").c_str(), target, sizeof target), 12);
    EXPECT_STREQ(target, "../somewhere");
    EXPECT_FALSE(Exists(Other("link")));
    EXPECT_TRUE(Exists(Other("dir")));
    EXPECT_EQ(ReadFile(Other("f")), "new");
    EXPECT_EQ(ReadFile(At("f")), "old");
    EXPECT_EQ(ListNames(Root()), (std::vector<rtl::Path>{"f", "link"}));
}

TEST_F(CrossFilesystem, ASourceChangedBeforeCompletionIsKeptAndReported) {
    WriteFile(Other("f"), "first");
    WriteFile(Other("g"), "second");
    rtl::MoveGroup group;
    ASSERT_TRUE(rtl::RenameEntry(Other("f"), At("f"), group));
    ASSERT_TRUE(rtl::RenameEntry(Other("g"), At("g"), group));
    // Removal is deferred until the copies are durable: the sources still stand.
    EXPECT_TRUE(Exists(Other("f")));
    // The edit takes the source from 5 bytes to 13, so the copy no longer holds what the source
    // does, and removing the source would lose the edit.
    WriteFile(Other("f"), "first, edited");

    EXPECT_EQ(testsupport::ErrorOf([&] { group.Complete(); }), "ESourceChanged: " + Other("f"));
    EXPECT_EQ(ReadFile(Other("f")), "first, edited");
    // The older copy is kept too: the report leaves both versions standing for the caller to deal
    // with.
    EXPECT_EQ(ReadFile(At("f")), "first");
    EXPECT_FALSE(Exists(Other("g")));
    EXPECT_EQ(ReadFile(At("g")), "second");
    // Nothing is left pending after a report.
    EXPECT_EQ(testsupport::ErrorOf([&] { group.Complete(); }), "none");
}

TEST_F(CrossFilesystem, HardLinkedSourcesInOneGroupAreAllRemoved) {
    WriteFile(Other("a"), "shared");
    // Both names lead to one inode. Removing the first changes the inode's link count and change
    // time, and the check on the second must not take the group's own removal for an edit.
    ASSERT_EQ(link(Other("a").c_str(), Other("b").c_str()), 0);
    rtl::MoveGroup group;
    ASSERT_TRUE(rtl::RenameEntry(Other("a"), At("a"), group));
    ASSERT_TRUE(rtl::RenameEntry(Other("b"), At("b"), group));
    EXPECT_EQ(testsupport::ErrorOf([&] { group.Complete(); }), "none");
    EXPECT_FALSE(Exists(Other("a")));
    EXPECT_FALSE(Exists(Other("b")));
    EXPECT_EQ(ReadFile(At("b")), "shared");
}

TEST_F(CrossFilesystem, AFifoIsNotMovedAndNothingWaitsOnIt) {
    ASSERT_EQ(mkfifo(Other("fifo").c_str(), 0644), 0);
    // Opening a fifo for reading can wait for a writer, and it has no stored bytes to carry to
    // another filesystem, so the move is refused and the fifo keeps its place.
    EXPECT_FALSE(rtl::RenameEntry(Other("fifo"), At("fifo")));
    EXPECT_TRUE(Exists(Other("fifo")));
    EXPECT_EQ(ListNames(Root()), (std::vector<rtl::Path>{}));
}

} // namespace
