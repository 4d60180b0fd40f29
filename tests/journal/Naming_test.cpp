// The names given to an entry whose own name is taken: numbering and names made from the path.
#include "journal/Naming.h"
#include "rtl/NameRules.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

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
    EXPECT_EQ(journal::NumberedName(GetParam().name, GetParam().n), GetParam().numbered);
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

struct ShortenedCase {
    const char* why;
    std::string name;
    unsigned n;
    std::string numbered;
};

void PrintTo(const ShortenedCase& row, std::ostream* os) {
    *os << row.why;
}

class ShortenedNumberedNameTest : public ::testing::TestWithParam<ShortenedCase> {};

// A name of the longest length is numbered within it: its stem gives way, its number and extension stay.
TEST_P(ShortenedNumberedNameTest, FitsTheLongestNameAndKeepsItsNumber) {
    const std::string numbered = journal::NumberedName(GetParam().name, GetParam().n);
    EXPECT_EQ(numbered, GetParam().numbered);
}

const std::string Stem251(251, 's');
const std::string Ext(300, 'e');

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, ShortenedNumberedNameTest, ::testing::Values(
    ShortenedCase{"fits", std::string(247, 's') + ".txt", 2, std::string(247, 's') + " (2).txt"},
    ShortenedCase{"longest", Stem251 + ".txt", 2, std::string(247, 's') + " (2).txt"},
    ShortenedCase{"longest number", Stem251 + ".txt", 100, std::string(245, 's') + " (100).txt"},
    ShortenedCase{"no extension", std::string(255, 's'), 3, std::string(251, 's') + " (3)"},
    // Nothing of the stem could make room: left too long, for the move to refuse.
    ShortenedCase{"extension too long", "s." + std::string(253, 'e'), 2, "s (2)." + std::string(253, 'e')}));
// clang-format on

TEST(ShortenedNumberedName, NeverCutsACharacter) {
    // Two-byte characters: wherever the cut falls, it falls between characters.
    std::string name;
    for (int i = 0; i < 127; ++i) name += "\xC3\xA9";
    name += ".t";
    const std::string numbered = journal::NumberedName(name, 2);
    EXPECT_LE(rtl::NameUnits(numbered), rtl::MaxNameUnits);
    EXPECT_EQ(numbered.substr(numbered.size() - 6), " (2).t");
    const std::string stem = numbered.substr(0, numbered.size() - 6);
    EXPECT_EQ(stem.size() % 2, 0u);
    EXPECT_EQ(name.compare(0, stem.size(), stem), 0);
}

std::string Joined(std::initializer_list<const char*> steps) {
    std::string path;
    bool first = true;
    for (const char* step : steps) {
        if (!first) path += rtl::PathDelim;
        path += step;
        first = false;
    }
    return path;
}

TEST(PathDerivedNameTest, JoinsTheStepsBelowTheRootWithTheSeparator) {
    const std::string root = Joined({"", "home", "src"});
    EXPECT_EQ(journal::PathDerivedName(root, Joined({"", "home", "src", "chapter", "figures", "figure.pdf"}), "_"),
              "chapter_figures_figure.pdf");
    EXPECT_EQ(journal::PathDerivedName(root, Joined({"", "home", "src", "top.txt"}), "_"), "top.txt");
    EXPECT_EQ(journal::PathDerivedName(root, Joined({"", "home", "src", "a", "b"}), " - "), "a - b");
    EXPECT_EQ(journal::PathDerivedName(root, Joined({"", "home", "src", "a", "b"}), ""), "ab");
}

TEST(PathDerivedNameTest, ARootWithItsSeparatorGivesNoLeadingSeparator) {
    const std::string root(1, rtl::PathDelim);
    EXPECT_EQ(journal::PathDerivedName(root, Joined({"", "a", "b.txt"}), "_"), "a_b.txt");
}

TEST(ParentDirectoryTest, IsDotForABareNameAndKeepsARootsSeparator) {
    const std::string delim(1, rtl::PathDelim);
    EXPECT_EQ(journal::ParentDirectory("journal"), ".");
    EXPECT_EQ(journal::ParentDirectory(delim + "journal"), delim);
    EXPECT_EQ(journal::ParentDirectory(Joined({"", "home", "ann", "journal"})), Joined({"", "home", "ann"}));
    EXPECT_EQ(journal::ParentDirectory(Joined({"sub", "journal"})), "sub");
}

} // namespace
