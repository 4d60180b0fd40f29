// How raw names are shown: UTF-8 as it is, Shift-JIS decoded, any other byte written out.
#include "components/DisplayName.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

using components::DisplayName;
using components::DisplayText;

struct ShownCase {
    const char* what;
    std::string raw;
    std::string shown;
};

void PrintTo(const ShownCase& c, std::ostream* os) {
    *os << c.what;
}

class DisplayNameCases : public ::testing::TestWithParam<ShownCase> {};

TEST_P(DisplayNameCases, Shows) {
    EXPECT_EQ(DisplayName(GetParam().raw), GetParam().shown);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Names, DisplayNameCases,
    ::testing::Values(
        ShownCase{"ASCII", "plain.txt", "plain.txt"},
        ShownCase{"UTF-8", "テスト ß 😀", "テスト ß 😀"},
        ShownCase{"UTF-8 with a backslash", "a\\b", "a\\b"},
        ShownCase{"Shift-JIS", "\x83\x65\x83\x58\x83\x67.txt", "テスト.txt"},
        // 0x5C is the second byte of 表: part of the character, not a separator.
        ShownCase{"Shift-JIS with 0x5C inside a character", "\x95\x5c", "表"},
        ShownCase{"half-width katakana", "\xb6\xc5", "ｶﾅ"},
        ShownCase{"a lone first byte", "\x95", "\\x95"},
        ShownCase{"Latin-1", "caf\xe9", "caf\\xe9"},
        ShownCase{"a byte neither knows", "a\xff" "b", "a\\xffb"},
        ShownCase{"UTF-8 beside a stray byte", "\xc3\xa9\xff", "é\\xff"},
        ShownCase{"a backslash among stray bytes", "\\\xff", "\\\\\\xff"},
        // Both codes are one character in code page 932; the second is the one it writes back.
        ShownCase{"a second code of one character", "\xed\x40", "\\xed@"},
        ShownCase{"its first code", "\xfa\x5c", "纊"},
        // Not UTF-8 (an overlong slash), but two half-width katakana.
        ShownCase{"an overlong UTF-8 slash", "\xc0\xaf", "ﾀｯ"},
        ShownCase{"a UTF-8 surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"}),
    [](const auto& info) {
        std::string name;
        for (char ch : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });
// clang-format on

TEST(DisplayName, NamesThatAreNotUtf8NeverLookAlike) {
    // Every one- and two-byte name that is not UTF-8, and some longer ones: no two show the same text.
    std::set<std::string> shown;
    std::set<std::string> seen;
    int names = 0;
    const auto add = [&](const std::string& raw) {
        if (DisplayName(raw) == raw || !seen.insert(raw).second) return;
        ++names;
        EXPECT_TRUE(shown.insert(DisplayName(raw)).second) << "two names show as " << DisplayName(raw);
    };
    for (int a = 1; a < 256; ++a) {
        add(std::string(1, static_cast<char>(a)));
        for (int b = 1; b < 256; ++b) add({static_cast<char>(a), static_cast<char>(b)});
    }
    for (const std::string raw : {"\\x5c\xff", "\\\\xff\xff", "\xff\\x5c"}) add(raw);
    EXPECT_GT(names, 10000);
}

TEST(DisplayText, DecodesTheNameInsideAMessage) {
    EXPECT_EQ(DisplayText("ﾌｧｲﾙ /tmp/\x83\x65\x83\x58\x83\x67 を作成できません"), "ﾌｧｲﾙ /tmp/テスト を作成できません");
    EXPECT_EQ(DisplayText("ﾌｧｲﾙ /tmp/caf\xe9 を作成できません"), "ﾌｧｲﾙ /tmp/caf\\xe9 を作成できません");
    EXPECT_EQ(DisplayText("cannot move /tmp/a\\b"), "cannot move /tmp/a\\b");
}

} // namespace
