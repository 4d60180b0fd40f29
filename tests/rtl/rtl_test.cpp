// The run-time layer's portable behaviour: message texts, the error display's "." rule, path helpers.
#include "rtl/Exception.h"
#include "rtl/FileServices.h"
#include "rtl/ResStrings.h"

#include <gtest/gtest.h>

namespace {

TEST(StringTable, HoldsTheFileAndInputOutputTexts) {
    EXPECT_EQ(rtl::LoadStr(rtl::SFCreateError), "ﾌｧｲﾙ %s を作成できません");
    EXPECT_EQ(rtl::LoadStr(rtl::SFOpenError), "ﾌｧｲﾙ %s は開けません");
    EXPECT_EQ(rtl::LoadStr(rtl::SFileNotFound), "ﾌｧｲﾙが見つかりません");
    EXPECT_EQ(rtl::LoadStr(rtl::SInvalidFilename), "不正なﾌｧｲﾙ名です");
    EXPECT_EQ(rtl::LoadStr(rtl::STooManyOpenFiles), "ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます");
    EXPECT_EQ(rtl::LoadStr(rtl::SAccessDenied), "ﾌｧｲﾙへのｱｸｾｽが拒否されました");
    EXPECT_EQ(rtl::LoadStr(rtl::SEndOfFile), "ﾌｧｲﾙの末尾以降を読み込みました");
    EXPECT_EQ(rtl::LoadStr(rtl::SDiskFull), "ﾃﾞｨｽｸがいっぱいです");
    EXPECT_EQ(rtl::LoadStr(rtl::SInvalidInput), "入力値が数値ではありません");
    EXPECT_EQ(rtl::InOutErrorTextFor(rtl::SInOutError, 1234), "I/O ｴﾗｰ (1234)");
    EXPECT_EQ(rtl::LoadStr(1), "");
}

struct FormatCase {
    const char* templateText;
    const char* argument;
    const char* expected;
};

class FormatPathTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatPathTest, InsertsThePathUnchanged) {
    EXPECT_EQ(rtl::FormatPath(GetParam().templateText, GetParam().argument), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, FormatPathTest, ::testing::Values(
    FormatCase{"ﾌｧｲﾙ %s は開けません", "a", "ﾌｧｲﾙ a は開けません"},
    // "%" inside the path is data, never a directive.
    FormatCase{"ﾌｧｲﾙ %s を作成できません", "100%s%d%%", "ﾌｧｲﾙ 100%s%d%% を作成できません"},
    FormatCase{"Cannot quentarix %s", "", "Cannot quentarix "},
    FormatCase{"Cannot quentarix %s", "\xff\xfe", "Cannot quentarix \xff\xfe"}));

struct DisplayCase {
    const char* message;
    const char* shown;
};

class ErrorDisplayTextTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(ErrorDisplayTextTest, AppendsAFullStopAfterCharactersAboveIt) {
    EXPECT_EQ(rtl::ErrorDisplayText(GetParam().message), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(LastCharacters, ErrorDisplayTextTest, ::testing::Values(
    DisplayCase{"", ""},
    DisplayCase{"Cannot quentarix /a/b", "Cannot quentarix /a/b."},
    DisplayCase{"ends in a digit 7", "ends in a digit 7."},
    DisplayCase{"ends.", "ends."},
    DisplayCase{"ends-", "ends-"},
    DisplayCase{"ends ", "ends "},
    DisplayCase{"ends!", "ends!"},
    DisplayCase{"ends/", "ends/."},
    // A multi-byte last character is taken whole; its lead byte is above ".".
    DisplayCase{"ﾌｧｲﾙ a を作成できません", "ﾌｧｲﾙ a を作成できません."},
    // A stray continuation byte alone still counts as one character above ".".
    DisplayCase{"x\x80", "x\x80."}));

TEST(InOutError, CarriesItsNumberAndATextForIt) {
    const rtl::EInOutError error(99999);
    EXPECT_EQ(error.ErrorCode(), 99999);
    EXPECT_EQ(error.Message(), "I/O ｴﾗｰ (99999)");
}

TEST(PathHelpers, TrimAtMostOneSeparatorAndTakeTheLastName) {
    const std::string d(1, rtl::PathDelim);
    EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter("a" + d), "a");
    EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter("a" + d + d), "a" + d);
    EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter("a"), "a");
    EXPECT_EQ(rtl::ExcludeTrailingPathDelimiter(""), "");
    EXPECT_EQ(rtl::ExtractEntryName("a" + d + "b" + d + "name.txt"), "name.txt");
    EXPECT_EQ(rtl::ExtractEntryName("name"), "name");
    EXPECT_EQ(rtl::ExtractEntryName("a" + d), "");
}

} // namespace
