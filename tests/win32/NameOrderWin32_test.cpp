// The browsing lists' name rules on Windows, over UTF-8 names of any script: caseless order by the
// system's rules on the UTF-16 name, lower case and directory equality, whatever the ANSI code page.
#include "components/DriveSelectorModel.h"
#include "components/NameOrder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct OrderCase {
    const char* name;
    std::vector<std::string> given;
    std::vector<std::string> sorted;
};

void PrintTo(const OrderCase& row, std::ostream* out) {
    *out << row.name;
}

class NameOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NameOrder, SortsByTheSystemsCaselessOrder) {
    std::vector<std::string> names = GetParam().given;
    components::SortNames(names);
    EXPECT_EQ(names, GetParam().sorted);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, NameOrder,
    ::testing::Values(
        // Case is ignored; names equal but for case keep the order of their bytes.
        OrderCase{"AsciiCaseless", {"b.txt", "a.txt", "A.txt", "Zeta.txt"}, {"A.txt", "a.txt", "b.txt", "Zeta.txt"}},
        // ア and ヂ are two characters, whatever bytes spell them.
        OrderCase{"KanaApart", {"ヂa", "アb"}, {"アb", "ヂa"}},
        // Full-width letters have a case too: Ａ and ａ are one name but for case, both before Ｂ.
        OrderCase{"FullWidthCaseless", {"Ｂ", "ａ", "Ａ"}, {"Ａ", "ａ", "Ｂ"}},
        // Letters beyond ASCII and beyond any one ANSI code page: é and É, Greek, Hangul.
        OrderCase{"AccentedCaseless", {"éb", "Éa", "ea"}, {"ea", "Éa", "éb"}},
        OrderCase{"GreekCaseless", {"Βήτα", "άλφα", "Άλφα"}, {"Άλφα", "άλφα", "Βήτα"}},
        OrderCase{"Hangul", {"한글", "가", "나"}, {"가", "나", "한글"}}),
    [](const ::testing::TestParamInfo<OrderCase>& row) { return std::string(row.param.name); });

TEST(NameRules, LowerCaseOfEveryScript) {
    EXPECT_EQ(components::LowerCaseText("DATA アイ"), "data アイ");
    EXPECT_EQ(components::LowerCaseText("\\\\SERVER\\表SHARE"), "\\\\server\\表share");
    EXPECT_EQ(components::LowerCaseText("ÉTÉ ΑΒΓ Ａ 한글"), "été αβγ ａ 한글");
}

TEST(NameRules, DirectoriesAreOneWithoutRegardToCaseOnly) {
    EXPECT_TRUE(components::SameDirectoryText("C:\\DATA\\ア", "c:\\data\\ア"));
    EXPECT_TRUE(components::SameDirectoryText("C:\\ÉTÉ\\Ａ", "c:\\été\\ａ"));
    EXPECT_FALSE(components::SameDirectoryText("C:\\アイ", "C:\\ヂツ"));
    // A linguistic comparison would call these one name; directories they are not.
    EXPECT_FALSE(components::SameDirectoryText("C:\\co-op", "C:\\coop"));
    EXPECT_FALSE(components::SameDirectoryText("C:\\cafe", "C:\\café"));
    EXPECT_FALSE(components::SameDirectoryText("C:\\DATA", "C:\\DATA2"));
}

TEST(NameRules, DriveEntryShowsTheLabelInLowerCaseWhole) {
    EXPECT_EQ(components::DriveEntryText(components::DriveKind::Fixed, "d:", "アイDATA", ""), "d: [アイdata]");
    EXPECT_EQ(components::DriveEntryText(components::DriveKind::Fixed, "d:", "ÉTÉ 한글", ""), "d: [été 한글]");
    EXPECT_EQ(components::DriveEntryText(components::DriveKind::Network, "n:", "", "\\\\SRV\\ア"), "n: \\\\srv\\ア");
}

} // namespace
