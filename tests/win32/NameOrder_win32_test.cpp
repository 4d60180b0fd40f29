// The browsing lists' name rules on Windows, over Shift-JIS names: caseless order, lower case and
// directory equality must read a double-byte character whole, never its trail byte as a letter.
#include "Win32Tree.h"
#include "components/DriveSelectorModel.h"
#include "components/NameOrder.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// Shift-JIS bytes of the names the cases use. The trail bytes of ア (83 41) and イ (83 43) are the
// letters A and C; ヂ (83 61) and ツ (83 63) are what lowering those bytes would make of them.
const std::string kA = "\x83\x41";        // ア
const std::string kDi = "\x83\x61";       // ヂ
const std::string kI = "\x83\x43";        // イ
const std::string kTsu = "\x83\x63";      // ツ
const std::string kWideA = "\x82\x60";    // Ａ
const std::string kWideSmallA = "\x82\x81"; // ａ
const std::string kWideB = "\x82\x61";    // Ｂ
const std::string kOmote = "\x95\x5C";    // 表, whose trail byte is "\"

struct OrderCase {
    const char* name;
    std::vector<std::string> given;
    std::vector<std::string> sorted;
};

void PrintTo(const OrderCase& row, std::ostream* out) { *out << row.name; }

class ShiftJisNameOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ShiftJisNameOrder, SortsByTheSystemsCaselessOrder) {
    if (!wintest::ShiftJisCodePage()) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
    std::vector<std::string> names = GetParam().given;
    components::SortNames(names);
    EXPECT_EQ(names, GetParam().sorted);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ShiftJisNameOrder,
    ::testing::Values(
        // Case is ignored; names equal but for case keep the order of their bytes.
        OrderCase{"AsciiCaseless", {"b.txt", "a.txt", "A.txt", "Zeta.txt"}, {"A.txt", "a.txt", "b.txt", "Zeta.txt"}},
        // Lowering bytes would make ア's trail byte ヂ's and put "ヂa" first.
        OrderCase{"TrailByteIsNoLetter", {kDi + "a", kA + "b"}, {kA + "b", kDi + "a"}},
        // Full-width letters have a case too: Ａ and ａ are one name but for case, both before Ｂ.
        OrderCase{"FullWidthCaseless", {kWideB, kWideSmallA, kWideA}, {kWideA, kWideSmallA, kWideB}},
        // A trail byte 0x5C is part of its character, not a separator or an escape.
        OrderCase{"TrailByteBackslash", {kOmote + "b", "z", kOmote + "A"}, {"z", kOmote + "A", kOmote + "b"}}),
    [](const ::testing::TestParamInfo<OrderCase>& row) { return std::string(row.param.name); });

TEST(ShiftJisNameRules, LowerCaseLeavesDoubleByteCharactersAlone) {
    if (!wintest::ShiftJisCodePage()) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
    EXPECT_EQ(components::LowerCaseText("DATA " + kA + kI), "data " + kA + kI);
    EXPECT_EQ(components::LowerCaseText("\\\\SERVER\\" + kOmote + "SHARE"), "\\\\server\\" + kOmote + "share");
}

TEST(ShiftJisNameRules, DirectoriesAreOneWithoutRegardToCaseOnly) {
    if (!wintest::ShiftJisCodePage()) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
    EXPECT_TRUE(components::SameDirectoryText("C:\\DATA\\" + kA, "c:\\data\\" + kA));
    // Byte lowering would call ア and ヂ, イ and ツ the same directory.
    EXPECT_FALSE(components::SameDirectoryText("C:\\" + kA + kI, "C:\\" + kDi + kTsu));
    // A linguistic comparison would call these one name; directories they are not.
    EXPECT_FALSE(components::SameDirectoryText("C:\\co-op", "C:\\coop"));
    EXPECT_FALSE(components::SameDirectoryText("C:\\DATA", "C:\\DATA2"));
}

TEST(ShiftJisNameRules, DriveEntryShowsTheLabelInLowerCaseWhole) {
    if (!wintest::ShiftJisCodePage()) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
    EXPECT_EQ(components::DriveEntryText(components::DriveKind::Fixed, "d:", kA + kI + "DATA", ""),
              "d: [" + kA + kI + "data]");
    EXPECT_EQ(components::DriveEntryText(components::DriveKind::Network, "n:", "", "\\\\SRV\\" + kA), "n: \\\\srv\\" + kA);
}

} // namespace
