// The conversions between UTF-8, UTF-16 and code page 932 as the system's own converters make them.
#include "rtl/WideText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RoundTrip {
    const char* name;
    std::string utf8;
    std::wstring utf16;
};

class WideTextRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

// Every text goes both ways unchanged, whatever the process's ANSI code page cannot spell.
TEST_P(WideTextRoundTripTest, GoesBothWaysUnchanged) {
    const RoundTrip& text = GetParam();
    EXPECT_EQ(rtl::Widen(text.utf8), text.utf16);
    EXPECT_EQ(rtl::Narrow(text.utf16), text.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WideTextRoundTripTest,
    ::testing::Values(RoundTrip{"Empty", "", L""}, RoundTrip{"Ascii", "cafe.txt", L"cafe.txt"},
                      RoundTrip{"Latin", "naïve résumé ß.doc", L"na\u00efve r\u00e9sum\u00e9 \u00df.doc"},
                      RoundTrip{"Kanji", "表示.txt", L"\u8868\u793a.txt"}, RoundTrip{"Hangul", "한글", L"\ud55c\uae00"},
                      RoundTrip{"Emoji", "😀.txt", L"\U0001F600.txt"},
                      // An unpaired surrogate keeps its value in three bytes, wherever it stands.
                      RoundTrip{"LoneHigh", "a\xED\xA0\x80", L"a\xD800"},
                      RoundTrip{"LoneLowFirst", "\xED\xB0\x80z", L"\xDC00z"},
                      RoundTrip{"LowThenHigh", "\xED\xBF\xBF\xED\xA0\x80", L"\xDFFF\xD800"},
                      RoundTrip{"LoneBesidePair", "\xED\xA0\x81😀", L"\xD801\U0001F600"},
                      RoundTrip{"Nul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const ::testing::TestParamInfo<RoundTrip>& row) { return std::string(row.param.name); });

struct Invalid {
    const char* name;
    std::string bytes;
};

class WideTextInvalidTest : public ::testing::TestWithParam<Invalid> {};

// Bytes that are not UTF-8 are refused, never read as some character close to them.
TEST_P(WideTextInvalidTest, IsRefused) {
    EXPECT_FALSE(rtl::WidenIfValid(GetParam().bytes).has_value());
    EXPECT_THROW(rtl::Widen(GetParam().bytes), rtl::InvalidText);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, WideTextInvalidTest,
    ::testing::Values(Invalid{"Latin1", "caf\xE9.txt"}, Invalid{"ShiftJis", "\x95\x5C"},
                      Invalid{"Truncated", "a\xE3\x81"}, Invalid{"Overlong", "\xC0\xAF"},
                      Invalid{"StrayContinuation", "\x80"}, Invalid{"PastUnicode", "\xF4\x90\x80\x80"},
                      // A pair spelt as two three-byte halves is a second form of a four-byte character.
                      Invalid{"PairInHalves", "\xED\xA0\xBD\xED\xB8\x80"}, Invalid{"TruncatedSurrogate", "\xED\xA0"}),
    [](const ::testing::TestParamInfo<Invalid>& row) { return std::string(row.param.name); });

TEST(WideTextTest, ConvertsFrom932WhateverTheCodePage) {
    EXPECT_EQ(rtl::WidenFrom932("\x95\x5C\xB1"), L"\u8868\uFF71");
    EXPECT_THROW(rtl::WidenFrom932("\x81"), rtl::InvalidText);
}

// A character the code page has no exact form for is refused: best fit would turn é into e.
TEST(WideTextTest, NarrowsToACodePageOnlyExactly) {
    EXPECT_EQ(rtl::NarrowToCodePage(L"caf\u00e9", 1252), std::optional<std::string>("caf\xE9"));
    EXPECT_EQ(rtl::NarrowToCodePage(L"caf\u00e9", 932), std::nullopt);
    EXPECT_EQ(rtl::NarrowToCodePage(L"\u8868", 932), std::optional<std::string>("\x95\x5C"));
    EXPECT_EQ(rtl::NarrowToCodePage(L"\U0001F600", 1252), std::nullopt);
}

} // namespace

namespace {

struct PathRow {
    const char* name;
    std::string path;
    std::optional<std::wstring> wide;
};

class WideFilePathTest : public ::testing::TestWithParam<PathRow> {};

// What every file call is given: the long form only past the limit, the name exact within it.
TEST_P(WideFilePathTest, IsWhatTheCallIsGiven) {
    EXPECT_EQ(rtl::WideFilePath(GetParam().path), GetParam().wide);
}

const std::string Long(300, 'n');
const std::wstring WideLong(300, L'n');

INSTANTIATE_TEST_SUITE_P(
    Paths, WideFilePathTest,
    ::testing::Values(
        PathRow{"ShortAsItIs", "C:\\dir\\表.txt", L"C:\\dir\\\u8868.txt"},
        PathRow{"LongGetsThePrefix", "C:\\" + Long + "\\f", L"\\\\?\\C:\\" + WideLong + L"\\f"},
        // The system's normalisation would drop them: the prefix keeps "name." and "name " exact.
        PathRow{"LongKeepsTrailingDot", "C:\\" + Long + "\\name.", L"\\\\?\\C:\\" + WideLong + L"\\name."},
        PathRow{"LongKeepsTrailingBlank", "C:\\" + Long + "\\name ", L"\\\\?\\C:\\" + WideLong + L"\\name "},
        // Short too: the long form is the only one that names such a file exactly.
        PathRow{"ShortKeepsTrailingDot", "C:\\dir\\dup.", L"\\\\?\\C:\\dir\\dup."},
        PathRow{"ShortKeepsTrailingBlank", "C:\\dir\\dup ", L"\\\\?\\C:\\dir\\dup "},
        PathRow{"ShortDirectoryWithTrailingDot", "C:\\dir.\\f", L"\\\\?\\C:\\dir.\\f"},
        // A device's name is left to the system: the engine refuses to make a file of one.
        PathRow{"ShortDeviceNameAsItIs", "C:\\dir\\aux.txt", L"C:\\dir\\aux.txt"},
        PathRow{"ShortDotsWithinNamesAsTheyAre", "C:\\d.e\\a. b.txt", L"C:\\d.e\\a. b.txt"},
        PathRow{"LongDotsResolvedFirst", "C:\\x\\..\\" + Long + "\\.\\f", L"\\\\?\\C:\\" + WideLong + L"\\f"},
        PathRow{"LongShare", "\\\\server\\share\\" + Long, L"\\\\?\\UNC\\server\\share\\" + WideLong},
        PathRow{"AlreadyLongForm", "\\\\?\\C:\\" + Long, L"\\\\?\\C:\\" + WideLong},
        PathRow{"NotUtf8", "C:\\caf\xE9", std::nullopt}, PathRow{"HoldsNul", std::string("C:\\a\0b", 6), std::nullopt}),
    [](const ::testing::TestParamInfo<PathRow>& row) { return std::string(row.param.name); });

} // namespace
