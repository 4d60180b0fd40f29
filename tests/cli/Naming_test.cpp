// The names given to an entry whose own name is taken: numbering and names made from the path.
#include "cli/Naming.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Pins the names that cli::NumberedName, PathDerivedName and ParentDirectory return. Numbering is
// driven by a table, one row per run of NumberedNameTest; the path functions are called directly.
// Their paths are put together by Joined from single steps, so the expectations hold whatever
// character rtl::PathDelim is. Nothing here touches the disk.
struct NumberCase {
    const char* name;
    unsigned n;
    const char* numbered;
};

void PrintTo(const NumberCase& row, std::ostream* os) {
    *os << '"' << row.name << '"';
}

class NumberedNameTest : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberedNameTest, PutsTheNumberBeforeTheExtension) {
    EXPECT_EQ(cli::NumberedName(GetParam().name, GetParam().n), GetParam().numbered);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, NumberedNameTest, ::testing::Values(
    NumberCase{"report.txt", 2, "report (2).txt"},
    NumberCase{"report.txt", 10, "report (10).txt"},
    NumberCase{"archive.tar.gz", 2, "archive.tar (2).gz"},   // only the part after the last dot
    NumberCase{"README", 3, "README (3)"},
    NumberCase{".profile", 2, ".profile (2)"},               // its only dot begins it: no extension
    NumberCase{".config.old", 2, ".config (2).old"},         // a second dot makes one
    NumberCase{"ends.", 2, "ends (2)."},
    NumberCase{"\x83\x5C\x83\x74.txt", 2, "\x83\x5C\x83\x74 (2).txt"})); // a trail byte 0x5C stays
// clang-format on

std::string Joined(std::initializer_list<const char*> steps) {
    std::string path;
    bool first = true;
    for (const char* step : steps) {
        // The flag, not path.empty(), decides this, so an empty first step still earns a
        // delimiter: {"", "home"} gives delimiter plus home, an absolute path, while {"sub",
        // "journal"} stays relative.
        if (!first) path += rtl::PathDelim;
        path += step;
        first = false;
    }
    return path;
}

TEST(PathDerivedNameTest, JoinsTheStepsBelowTheRootWithTheSeparator) {
    const std::string root = Joined({"", "home", "src"});
    EXPECT_EQ(cli::PathDerivedName(root, Joined({"", "home", "src", "chapter", "figures", "figure.pdf"}), "_"),
              "chapter_figures_figure.pdf");
    EXPECT_EQ(cli::PathDerivedName(root, Joined({"", "home", "src", "top.txt"}), "_"), "top.txt");
    EXPECT_EQ(cli::PathDerivedName(root, Joined({"", "home", "src", "a", "b"}), " - "), "a - b");
    EXPECT_EQ(cli::PathDerivedName(root, Joined({"", "home", "src", "a", "b"}), ""), "ab");
}

TEST(PathDerivedNameTest, ARootWithItsSeparatorGivesNoLeadingSeparator) {
    // Unlike the root in the test above, this one already ends in the delimiter, so the first step
    // begins right after it.
    const std::string root(1, rtl::PathDelim);
    EXPECT_EQ(cli::PathDerivedName(root, Joined({"", "a", "b.txt"}), "_"), "a_b.txt");
}

TEST(ParentDirectoryTest, IsDotForABareNameAndKeepsARootsSeparator) {
    const std::string delim(1, rtl::PathDelim);
    EXPECT_EQ(cli::ParentDirectory("journal"), ".");
    // Cutting at the last delimiter alone would leave an empty string here, which names no
    // directory.
    EXPECT_EQ(cli::ParentDirectory(delim + "journal"), delim);
    EXPECT_EQ(cli::ParentDirectory(Joined({"", "home", "ann", "journal"})), Joined({"", "home", "ann"}));
    EXPECT_EQ(cli::ParentDirectory(Joined({"sub", "journal"})), "sub");
}

} // namespace
