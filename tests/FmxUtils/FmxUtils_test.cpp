// RelocateFile and CopyFileData: what follows a failed rename, chunk boundaries, taken names.
#include "FmxUtils/FmxUtils.h"
#include "rtl/ResStrings.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

namespace {

using testsupport::ErrorOf;
using testsupport::Join;
using testsupport::ReadFile;
using testsupport::WriteFile;

// What ReadFile is expected to give for a path that is not there. It differs from the empty
// string, so an absent file is not mistaken for an empty one.
const std::string Missing = "<missing>";

// In the table this error goes with a source that is gone or read-only, once the rename has
// failed; the path is the source's.
std::string CantMove(const rtl::Path& path) {
    return "EFCantMove: Cannot quentarix " + path;
}
// The texts in the system's encoding, the one the path bytes between them are in.
std::string OpenError(const rtl::Path& path) {
    // Names the source, which could not be opened for the copy.
    return "EFOpenError: " + rtl::ToSystemText("ﾌｧｲﾙ ") + path + rtl::ToSystemText(" は開けません");
}
// Names the file the copy would have made. With a directory at dst/f that is dst/f/f, not the
// destination passed in.
std::string CreateError(const rtl::Path& path) {
    return "EFCreateError: " + rtl::ToSystemText("ﾌｧｲﾙ ") + path + rtl::ToSystemText(" を作成できません");
}

// Paths in a case are relative to the test's directory, with "/" turned into the platform's separator.
rtl::Path Local(const rtl::Path& root, std::string relative) {
    // The text is taken by value, so the separators can be changed in place without touching the
    // table's literals.
    for (char& c : relative) {
        if (c == '/') c = rtl::PathDelim;
    }
    // An empty text stands for the root itself; rows that expect no error leave errorPath empty
    // and reach this branch.
    return relative.empty() ? root : Join(root, relative);
}

// Entries are made in the order listed, so a directory has to come before whatever lies in it.
struct Entry {
    const char* path;
    // An empty literal, unlike nullptr, would make an empty file.
    const char* bytes; ///< nullptr for a directory
    // Decides which way a failed rename goes: with dst/f taken, a read-only src/f ends in
    // "cantmove", while a writable one goes on to the copy and ends in "create".
    bool readOnly = false;
};

// One situation: the tree before the call, the two paths, the expected error and the contents
// afterwards. In FileAtDestination, for example, dst/f blocks the rename, src/f is writable so a
// copy is tried, and creating dst/f fails: the error is "create" naming dst/f, and both files keep
// their bytes.
struct RelocateCase {
    const char* name;
    std::vector<Entry> tree;
    const char* source;
    const char* destination;
    // A misspelt kind is not noticed as such: the test treats whatever is not one of the first
    // three as "create".
    const char* errorKind; ///< "none", "cantmove", "open" or "create"
    const char* errorPath; ///< the path the message names
    // Paths with the text ReadFile must return for them, Missing where nothing may exist. A source
    // that was copied rather than renamed is listed with its bytes, since it stays.
    std::vector<std::pair<const char*, std::string>> after;
};

// GoogleTest finds this through the namespace of RelocateCase and prints the row's name on failure
// instead of the raw bytes of the struct.
void PrintTo(const RelocateCase& row, std::ostream* os) {
    *os << row.name;
}

// TempDirTest brings no parameter of its own; WithParamInterface adds GetParam beside it.
class RelocateFileTest : public testsupport::TempDirTest, public ::testing::WithParamInterface<RelocateCase> {};

TEST_P(RelocateFileTest, LeavesTheFilesAsTheSituationRequires) {
    const RelocateCase& c = GetParam();
    for (const Entry& entry : c.tree) {
        if (entry.bytes == nullptr) {
            testsupport::MakeDir(Local(Root(), entry.path));
        } else {
            WriteFile(Local(Root(), entry.path), entry.bytes);
        }
    }
    // Read-only last: a read-only directory could not be filled.
    for (const Entry& entry : c.tree) {
        if (entry.readOnly) testsupport::SetReadOnly(Local(Root(), entry.path), true);
    }
    // Held as std::string so that the comparisons below compare text, not pointers.
    const std::string kind = c.errorKind;
    const rtl::Path named = Local(Root(), c.errorPath);
    // The whole message is compared, so a wrong path fails as surely as a wrong kind. "none" is
    // what ErrorOf gives when nothing was raised.
    const std::string expected = kind == "none"       ? "none"
                                 : kind == "cantmove" ? CantMove(named)
                                 : kind == "open"     ? OpenError(named)
                                                      : CreateError(named);

    EXPECT_EQ(ErrorOf([&] { FmxUtils::RelocateFile(Local(Root(), c.source), Local(Root(), c.destination)); }),
              expected);
    // Checked after failures too: a refused move must leave source and destination as they were.
    // The path is added to the output because one row checks several files.
    for (const auto& [path, bytes] : c.after) EXPECT_EQ(ReadFile(Local(Root(), path)), bytes) << path;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Situations, RelocateFileTest,
    ::testing::Values(
        RelocateCase{"RenameMovesAReadOnlyFile", {{"src", nullptr}, {"dst", nullptr}, {"src/f", "new", true}},
                     "src/f", "dst/f", "none", "", {{"src/f", Missing}, {"dst/f", "new"}}},
        RelocateCase{"ReadOnlySourceAndTakenName",
                     {{"src", nullptr}, {"dst", nullptr}, {"src/f", "new", true}, {"dst/f", "old"}},
                     "src/f", "dst/f", "cantmove", "src/f", {{"src/f", "new"}, {"dst/f", "old"}}},
        RelocateCase{"SourceGoneSinceListed", {{"dst", nullptr}}, "src-gone", "dst/src-gone", "cantmove",
                     "src-gone", {{"dst/src-gone", Missing}}},
        RelocateCase{"FileAtDestination", {{"src", nullptr}, {"dst", nullptr}, {"src/f", "new"}, {"dst/f", "old"}},
                     "src/f", "dst/f", "create", "dst/f", {{"src/f", "new"}, {"dst/f", "old"}}},
        RelocateCase{"DirectoryAtDestinationNameFree",
                     {{"src", nullptr}, {"dst", nullptr}, {"src/f", "new"}, {"dst/f", nullptr}}, "src/f", "dst/f",
                     "none", "", {{"src/f", "new"}, {"dst/f/f", "new"}}},
        RelocateCase{"DirectoryAtDestinationNameTaken",
                     {{"src", nullptr}, {"dst", nullptr}, {"src/f", "new"}, {"dst/f", nullptr}, {"dst/f/f", "old"}},
                     "src/f", "dst/f", "create", "dst/f/f", {{"src/f", "new"}, {"dst/f/f", "old"}}},
        RelocateCase{"NothingAtDestinationDirectoryGone", {{"src", nullptr}, {"src/f", "new"}}, "src/f",
                     "gone/f", "create", "gone/f", {{"src/f", "new"}, {"gone", Missing}}},
        RelocateCase{"NothingAtDestinationSourceUnopenable", {{"src", nullptr}, {"src/d", nullptr}}, "src/d",
                     "gone/d", "open", "src/d", {{"gone", Missing}}},
        RelocateCase{"DirectorySourceNameTaken",
                     {{"src", nullptr}, {"dst", nullptr}, {"src/d", nullptr}, {"src/d/in", "x"}, {"dst/d", "old"}},
                     "src/d", "dst/d", "open", "src/d", {{"src/d/in", "x"}, {"dst/d", "old"}}},
        RelocateCase{"ReadOnlyDirectorySourceNameTaken",
                     {{"src", nullptr}, {"dst", nullptr}, {"src/d", nullptr, true}, {"dst/d", "old"}}, "src/d",
                     "dst/d", "cantmove", "src/d", {{"dst/d", "old"}}},
        RelocateCase{"DirectorySourceMovesWhole", {{"src", nullptr}, {"dst", nullptr}, {"src/d", nullptr}, {"src/d/in", "x"}},
                     "src/d", "dst/d", "none", "", {{"dst/d/in", "x"}, {"src/d/in", Missing}}},
        RelocateCase{"DestinationIsTheSourceItself", {{"src", nullptr}, {"src/f", "kept"}}, "src/f", "src/f", "none",
                     "", {{"src/f", "kept"}}},
        RelocateCase{"PercentInThePath",
                     {{"src", nullptr}, {"dst", nullptr}, {"src/100%s%d", "new", true}, {"dst/100%s%d", "old"}},
                     "src/100%s%d", "dst/100%s%d", "cantmove", "src/100%s%d", {{"dst/100%s%d", "old"}}}),
    [](const ::testing::TestParamInfo<RelocateCase>& row) { return std::string(row.param.name); });
// clang-format on

class CopyChunks : public testsupport::TempDirTest, public ::testing::WithParamInterface<std::size_t> {};

// For size 0 the copy must still exist: an absent file would read as Missing, not as an empty
// text.
TEST_P(CopyChunks, CopiesEveryByteAndKeepsTheSource) {
    const std::string bytes = testsupport::PatternBytes(GetParam());
    WriteFile(At("source"), bytes);
    testsupport::MakeDir(At("out"));
    // A directory as destination: the copy is made inside it under the source's name.
    FmxUtils::CopyFileData(At("source"), At("out"));
    EXPECT_EQ(ReadFile(Join(At("out"), "source")), bytes);
    EXPECT_EQ(ReadFile(At("source")), bytes);
}

// The sizes lie around multiples of 8192: one byte below, exact and one above, then exactly two.
// 20000 is two and 3616 bytes over, 1000003 is 122 and 579 over, so a long run of full chunks also
// ends in a partial one.
INSTANTIATE_TEST_SUITE_P(Sizes, CopyChunks, ::testing::Values(0, 1, 8191, 8192, 8193, 16384, 20000, 1000003));


} // namespace
