// The run-time layer's portable behaviour: message texts, the error display's "." rule, path helpers, a removal by identity.
#include "rtl/DirectoryEntries.h"
#include "rtl/Exception.h"
#include "rtl/FileContent.h"
#include "rtl/FileIdentity.h"
#include "rtl/FileServices.h"
#include "rtl/NameRules.h"
#include "rtl/RenameEntry.h"
#include "rtl/ResStrings.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include <ostream>
#include <string>

namespace {

using rtl::ToSystemText;

// The expectations are the table's texts as written, in the form every message carries them: the
// system's encoding, in which the paths they name are.
TEST(StringTable, HoldsTheFileAndInputOutputTextsInTheSystemEncoding) {
    EXPECT_EQ(rtl::LoadStr(rtl::SFCreateError), ToSystemText("ﾌｧｲﾙ %s を作成できません"));
    EXPECT_EQ(rtl::LoadStr(rtl::SFOpenError), ToSystemText("ﾌｧｲﾙ %s は開けません"));
    EXPECT_EQ(rtl::LoadStr(rtl::SFileNotFound), ToSystemText("ﾌｧｲﾙが見つかりません"));
    EXPECT_EQ(rtl::LoadStr(rtl::SInvalidFilename), ToSystemText("不正なﾌｧｲﾙ名です"));
    EXPECT_EQ(rtl::LoadStr(rtl::STooManyOpenFiles), ToSystemText("ｵｰﾌﾟﾝしたﾌｧｲﾙが多すぎます"));
    EXPECT_EQ(rtl::LoadStr(rtl::SAccessDenied), ToSystemText("ﾌｧｲﾙへのｱｸｾｽが拒否されました"));
    EXPECT_EQ(rtl::LoadStr(rtl::SEndOfFile), ToSystemText("ﾌｧｲﾙの末尾以降を読み込みました"));
    EXPECT_EQ(rtl::LoadStr(rtl::SDiskFull), ToSystemText("ﾃﾞｨｽｸがいっぱいです"));
    EXPECT_EQ(rtl::LoadStr(rtl::SInvalidInput), ToSystemText("入力値が数値ではありません"));
    EXPECT_EQ(rtl::InOutErrorTextFor(rtl::SInOutError, 1234), ToSystemText("I/O ｴﾗｰ (1234)"));
    EXPECT_EQ(rtl::LoadStr(1), "");
    // ASCII is the same in every system encoding: the English text needs no table.
    EXPECT_EQ(ToSystemText("Cannot quentarix %s"), "Cannot quentarix %s");
}

struct FormatCase {
    const char* name;
    const char* templateText;
    const char* argument;
    const char* expected;
};

void PrintTo(const FormatCase& row, std::ostream* os) {
    *os << row.name;
}

class FormatPathTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatPathTest, InsertsThePathUnchanged) {
    EXPECT_EQ(rtl::FormatPath(GetParam().templateText, GetParam().argument), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Paths, FormatPathTest, ::testing::Values(
    FormatCase{"Plain", "ﾌｧｲﾙ %s は開けません", "a", "ﾌｧｲﾙ a は開けません"},
    // "%" inside the path is data, never a directive.
    FormatCase{"PercentIsData", "ﾌｧｲﾙ %s を作成できません", "100%s%d%%", "ﾌｧｲﾙ 100%s%d%% を作成できません"},
    FormatCase{"EmptyPath", "Cannot quentarix %s", "", "Cannot quentarix "},
    FormatCase{"NotUtf8", "Cannot quentarix %s", "\xff\xfe", "Cannot quentarix \xff\xfe"}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

struct DisplayCase {
    const char* name;
    std::string message;
    std::string shown;
};

void PrintTo(const DisplayCase& row, std::ostream* os) {
    *os << row.name;
}

class ErrorDisplayTextTest : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(ErrorDisplayTextTest, AppendsAFullStopAfterCharactersAboveIt) {
    EXPECT_EQ(rtl::ErrorDisplayText(GetParam().message), GetParam().shown);
}

// The rule reads bytes, so the rows hold for either encoding of the system; each row is named for
// the last character it ends in.
// clang-format off
INSTANTIATE_TEST_SUITE_P(LastCharacters, ErrorDisplayTextTest, ::testing::Values(
    DisplayCase{"Empty", "", ""},
    DisplayCase{"Letter", "Cannot quentarix /a/b", "Cannot quentarix /a/b."},
    DisplayCase{"Digit", "ends in a digit 7", "ends in a digit 7."},
    DisplayCase{"FullStop", "ends.", "ends."},
    DisplayCase{"Hyphen", "ends-", "ends-"},
    DisplayCase{"ClosingParenthesis", "I/O ｴﾗｰ (5)", "I/O ｴﾗｰ (5)"},
    DisplayCase{"Blank", "ends ", "ends "},
    DisplayCase{"Exclamation", "ends!", "ends!"},
    DisplayCase{"Slash", "ends/", "ends/."},
    // A multi-byte last character is taken whole; its lead byte is above ".".
    DisplayCase{"Utf8Kana", "ﾌｧｲﾙ a を作成できません", "ﾌｧｲﾙ a を作成できません."},
    DisplayCase{"TableText", ToSystemText("ﾌｧｲﾙ a を作成できません"), ToSystemText("ﾌｧｲﾙ a を作成できません") + "."},
    // A stray continuation byte alone is one character above ".", whatever stands before it.
    DisplayCase{"StrayByteAfterHyphen", "x-\x80", "x-\x80."},
    // Shift-JIS: ル (83 8B) and ｱ (B1) end in bytes a UTF-8 reading would take for continuations of
    // the "-" before them; 表 (95 5C) ends in a trail byte that is "\\" on its own.
    DisplayCase{"ShiftJisRuAfterHyphen", "x-\x83\x8b", "x-\x83\x8b."},
    DisplayCase{"ShiftJisHalfWidthAAfterBlank", "x \xb1", "x \xb1."},
    DisplayCase{"ShiftJisHyo", "x\x95\x5c", "x\x95\x5c."}),
    [](const auto& row) { return std::string(row.param.name); });
// clang-format on

TEST(InOutError, CarriesItsNumberAndATextForIt) {
    const rtl::EInOutError error(99999);
    EXPECT_EQ(error.ErrorCode(), 99999);
    EXPECT_EQ(error.Message(), ToSystemText("I/O ｴﾗｰ (99999)"));
}

struct NameRow {
    std::string name;
    rtl::NameFault fault;
};

void PrintTo(const NameRow& row, std::ostream* os) {
    *os << '"' << row.name << '"';
}

class WindowsNameFaultTest : public ::testing::TestWithParam<NameRow> {};

TEST_P(WindowsNameFaultTest, FindsWhatWindowsCannotHold) {
    EXPECT_EQ(rtl::WindowsNameFault(GetParam().name), GetParam().fault);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Names, WindowsNameFaultTest, ::testing::Values(
    NameRow{"report.txt", rtl::NameFault::None},
    NameRow{"aux.txt", rtl::NameFault::Reserved},
    NameRow{"CON", rtl::NameFault::Reserved},
    NameRow{"nul", rtl::NameFault::Reserved},
    NameRow{"COM1.log", rtl::NameFault::Reserved},
    NameRow{"lpt9.tar.gz", rtl::NameFault::Reserved},       // whatever follows the first dot
    NameRow{"prn .txt", rtl::NameFault::Reserved},          // blanks before the dot are dropped
    NameRow{"COM\xC2\xB9", rtl::NameFault::Reserved},       // COM with a superscript one
    NameRow{"conout$", rtl::NameFault::Reserved},
    NameRow{"COM10", rtl::NameFault::None},
    NameRow{"auxiliary.txt", rtl::NameFault::None},
    NameRow{"my aux.txt", rtl::NameFault::None},
    NameRow{".aux", rtl::NameFault::None},
    NameRow{"dup.", rtl::NameFault::TrailingDotOrSpace},
    NameRow{"dup ", rtl::NameFault::TrailingDotOrSpace},
    NameRow{"aux.", rtl::NameFault::TrailingDotOrSpace},
    NameRow{"a:b", rtl::NameFault::ReservedCharacter},
    NameRow{"what?", rtl::NameFault::ReservedCharacter},
    NameRow{"tab\tname", rtl::NameFault::ReservedCharacter},
    NameRow{"a/b", rtl::NameFault::ReservedCharacter},
    NameRow{std::string(255, 'n'), rtl::NameFault::None},
    NameRow{std::string(256, 'n'), rtl::NameFault::TooLong},
    // 85 kanji of three bytes each are 255 units; an emoji takes two.
    NameRow{[] { std::string s; for (int i = 0; i < 85; ++i) s += "\xE6\xBC\xA2"; return s; }(), rtl::NameFault::None},
    NameRow{std::string(254, 'n') + "\xF0\x9F\x98\x80", rtl::NameFault::TooLong}));
// clang-format on

TEST(NameRules, CountUtf16Units) {
    EXPECT_EQ(rtl::Utf16Units(""), 0u);
    EXPECT_EQ(rtl::Utf16Units("abc"), 3u);
    EXPECT_EQ(rtl::Utf16Units("caf\xC3\xA9"), 4u);
    EXPECT_EQ(rtl::Utf16Units("\xE6\xBC\xA2"), 1u);
    EXPECT_EQ(rtl::Utf16Units("\xF0\x9F\x98\x80"), 2u);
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

namespace {

// What a stick's filesystem refuses, by kind; the number each kind gives on this platform.
enum class Stick { Holds, Encoding, Character, Trailing, Length };

struct StickNameCase {
    const char* label;
    rtl::Path name;
    Stick fault;
};

void PrintTo(const StickNameCase& row, std::ostream* os) {
    *os << row.label;
}

int CauseOf(Stick fault) {
    switch (fault) {
    case Stick::Holds: return 0;
    case Stick::Encoding: return EILSEQ;
    case Stick::Character: return rtl::ErrorNameCharacter;
    case Stick::Trailing: return rtl::ErrorNameTrailing;
    case Stick::Length: return rtl::ErrorNameTooLong;
    }
    return -1;
}

class StickNameTest : public ::testing::TestWithParam<StickNameCase> {};

// One table of what a stick's filesystem holds, whichever system wrote it: names are kept in UTF-16,
// so only well-formed UTF-8 of characters has a form there, and beyond that Windows' own rules, but
// for the device names, which the filesystem stores.
TEST_P(StickNameTest, GivesTheCauseOfTheFirstFault) {
    EXPECT_EQ(rtl::StickNameCause(GetParam().name), CauseOf(GetParam().fault));
}

rtl::Path Repeated(const char* piece, int times) {
    rtl::Path text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Sticks, StickNameTest, ::testing::Values(
    StickNameCase{"Plain", "a.jpg", Stick::Holds},
    StickNameCase{"Japanese", "\xe5\x86\x99\xe7\x9c\x9f.jpg", Stick::Holds},
    StickNameCase{"OutsideTheBasicPlane", "\xf0\x9f\x93\xb7.jpg", Stick::Holds},
    StickNameCase{"DotsInsideAndLeading", ".a.b.c", Stick::Holds},
    StickNameCase{"DeviceName", "CON.txt", Stick::Holds},
    StickNameCase{"Delete", "a\x7f", Stick::Holds},
    StickNameCase{"LoneHighSurrogate", "\xed\xa0\x80", Stick::Encoding},
    StickNameCase{"LoneLowSurrogate", "a\xed\xbf\xbf", Stick::Encoding},
    StickNameCase{"PairOfSurrogatesEncodedApart", "\xed\xa0\xbd\xed\xb3\xb7", Stick::Encoding},
    StickNameCase{"Latin1Byte", "caf\xe9", Stick::Encoding},
    StickNameCase{"StrayContinuation", "\x80x", Stick::Encoding},
    StickNameCase{"OverlongSlash", "a\xc0\xafb", Stick::Encoding},
    StickNameCase{"BeyondTheLastCharacter", "\xf4\x90\x80\x80", Stick::Encoding},
    StickNameCase{"CutShort", "\xe5\x86", Stick::Encoding},
    StickNameCase{"EncodingBeforeCharacter", "a:\xff", Stick::Encoding},
    StickNameCase{"Colon", "a:b", Stick::Character},
    StickNameCase{"Star", "*", Stick::Character},
    StickNameCase{"Quote", "\"q\"", Stick::Character},
    StickNameCase{"Backslash", "a\\b", Stick::Character},
    StickNameCase{"Tab", "a\tb", Stick::Character},
    StickNameCase{"Escape", "\x1b[0m", Stick::Character},
    StickNameCase{"TrailingDot", "name.", Stick::Trailing},
    StickNameCase{"TrailingBlank", "name ", Stick::Trailing},
    StickNameCase{"255Units", rtl::Path(255, 'n'), Stick::Holds},
    StickNameCase{"256Units", rtl::Path(256, 'n'), Stick::Length},
    StickNameCase{"255UnitsOfThreeBytes", Repeated("\xe3\x81\x82", 255), Stick::Holds},
    StickNameCase{"256UnitsInPairs", Repeated("\xf0\x9f\x93\xb7", 128), Stick::Length},
    StickNameCase{"LongDeviceName", "CON." + rtl::Path(300, 'x'), Stick::Length}),
    [](const ::testing::TestParamInfo<StickNameCase>& row) { return row.param.label; });
// clang-format on

struct ContentCase {
    const char* name;
    std::string first;
    std::string second;
    rtl::Comparison expected;
};

std::ostream& operator<<(std::ostream& out, const ContentCase& c) {
    return out << c.name;
}

class ContentComparison : public testsupport::TempDirTest, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ContentComparison, TellsEqualBytesAPrefixAndADifference) {
    testsupport::WriteFile(At("first"), GetParam().first);
    testsupport::WriteFile(At("second"), GetParam().second);
    int error = 0;
    EXPECT_EQ(rtl::CompareEntries(At("first"), At("second"), error), GetParam().expected);
}

// Past the comparison's first chunk of 1 MiB too, where the reads of both files must line up.
const std::string Big(std::size_t(3) << 20, 'b');

INSTANTIATE_TEST_SUITE_P(
    Contents, ContentComparison,
    ::testing::Values(ContentCase{"BothEmpty", "", "", rtl::Comparison::Equal},
                      ContentCase{"Same", "bytes", "bytes", rtl::Comparison::Equal},
                      ContentCase{"CutShort", "byt", "bytes", rtl::Comparison::Prefix},
                      ContentCase{"Longer", "bytes", "byt", rtl::Comparison::Different},
                      ContentCase{"OneByteApart", "bytes", "bytos", rtl::Comparison::Different},
                      ContentCase{"BigSame", Big, Big, rtl::Comparison::Equal},
                      ContentCase{"BigCutAtAChunk", Big.substr(0, std::size_t(1) << 20), Big, rtl::Comparison::Prefix},
                      ContentCase{"BigLastByteApart", Big, Big.substr(0, Big.size() - 1) + "c",
                                  rtl::Comparison::Different}),
    [](const ::testing::TestParamInfo<ContentCase>& info) { return std::string(info.param.name); });

} // namespace

namespace {

class RemoveFileIfStillTest : public testsupport::TempDirTest {};

// A file goes only while it is the one identified: another put at its name (even of its size and
// time), the same file changed, or none at all, and nothing is removed.
TEST_F(RemoveFileIfStillTest, RemovesOnlyTheFileIdentified) {
    const struct {
        const char* what;
        int change; // 0 none, 1 another file of its size and time at its name, 2 the file grown, 3 no file
        bool removed;
    } cases[] = {
        {"the very file", 0, true},
        {"another file of its size and time at its name", 1, false},
        {"the same file, written to since", 2, false},
        {"no file at its name", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const rtl::Path path = At(std::string("file-") + std::to_string(c.change));
        testsupport::WriteFile(path, "the bytes");
        const std::optional<rtl::FileIdentity> identity = rtl::IdentityOf(path);
        ASSERT_TRUE(identity.has_value());
        if (c.change == 1) {
            const rtl::Path aside = path + "-aside";
            ASSERT_TRUE(rtl::RenameEntry(path, aside));
            testsupport::WriteFile(path, "the bytes");
            rtl::RestoreModeAndTime(path, std::nullopt, identity->mtime);
        } else if (c.change == 2) {
            testsupport::WriteFile(path, "the bytes, and more");
        } else if (c.change == 3) {
            ASSERT_TRUE(rtl::RemoveFile(path));
        }
        int error = -1;
        EXPECT_EQ(rtl::RemoveFileIfStill(path, *identity, error), c.removed);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(testsupport::Exists(path), !c.removed && c.change != 3);
    }
}

} // namespace
