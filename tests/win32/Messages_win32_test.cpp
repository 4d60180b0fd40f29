// The messages on Windows: the string table's texts in Shift-JIS around Shift-JIS paths, one encoding throughout.
#include "FmxUtils/FmxUtils.h"
#include "Win32Tree.h"
#include "rtl/Exception.h"
#include "rtl/ResStrings.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

using wintest::FileBytes;

// The text read as Shift-JIS; nothing when a byte sequence in it is not Shift-JIS.
std::optional<std::wstring> FromShiftJis(const std::string& text) {
    if (text.empty()) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length);
    return wide;
}

// The UTF-8 text as UTF-16.
std::wstring FromUtf8(const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

TEST(ShiftJisTable, TextsAreTheirShiftJisBytes) {
    if (!wintest::ShiftJisCodePage()) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
    // ﾌｧｲﾙ is half-width katakana: one byte a character (CC A7 B2 D9), no lead byte among them.
    EXPECT_EQ(rtl::LoadStr(rtl::SFCreateError),
              "\xCC\xA7\xB2\xD9 %s \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1");
    EXPECT_EQ(rtl::LoadStr(rtl::SFOpenError), "\xCC\xA7\xB2\xD9 %s \x82\xCD\x8A\x4A\x82\xAF\x82\xDC\x82\xB9\x82\xF1");
    EXPECT_EQ(rtl::EInOutError(ERROR_FILE_NOT_FOUND).Message(),
              "\xCC\xA7\xB2\xD9\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1");
    EXPECT_EQ(rtl::EInOutError(1234).Message(), "I/O \xB4\xD7\xB0 (1234)");
}

TEST(ShiftJisTable, EveryTextReadsBackWhole) {
    if (!wintest::ShiftJisCodePage()) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
    // Every character of the table is in Shift-JIS: none may come out as the default character. The
    // texts themselves are the run-time layer's to test; this reads back every entry the table holds.
    const std::vector<std::pair<int, std::string>> table = {
#define RES_STRING(name, id, text) {rtl::name, text},
#include "rtl/ResStringTable.def"
#undef RES_STRING
    };
    ASSERT_FALSE(table.empty());
    for (const auto& [id, text] : table) EXPECT_EQ(FromShiftJis(rtl::LoadStr(id)), FromUtf8(text)) << id;
}

class ShiftJisMessages : public wintest::ScratchDir {
protected:
    void SetUp() override {
        // The scratch directory first: its clean-up runs after a skip too and needs a real root.
        ScratchDir::SetUp();
        if (!wintest::ShiftJisCodePage()) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
    }
};

TEST_F(ShiftJisMessages, TakenNameUnderA5CTrailByteIsNamedInOneEncoding) {
    // 表 (95 5C) as a directory and ソ (83 5C) in the file name: trail bytes that are "\" alone.
    const rtl::Path source = File("\x83\x5C.txt", "new");
    Dir("\x95\x5C");
    const rtl::Path target = File("\x95\x5C\\\x83\x5C.txt", "old");
    std::string message;
    try {
        FmxUtils::RelocateFile(source, target);
        ADD_FAILURE() << "no error raised";
    } catch (const rtl::EFCreateError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "\xCC\xA7\xB2\xD9 " + target + " \x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1");
    const std::optional<std::wstring> root = FromShiftJis(root_);
    ASSERT_TRUE(root);
    EXPECT_EQ(FromShiftJis(message), L"ﾌｧｲﾙ " + *root + L"\\表\\ソ.txt を作成できません");
    EXPECT_EQ(rtl::ErrorDisplayText(message), message + ".");
    EXPECT_EQ(FileBytes(source), "new");
    EXPECT_EQ(FileBytes(target), "old");
}

// Names whose last character ends in a byte that a UTF-8 reading would take for the continuation of
// the "-" or " " before it: the whole character is above ".", so the error display adds one.
struct EndingCase {
    const char* label;
    const char* name;
};

void PrintTo(const EndingCase& row, std::ostream* os) {
    *os << row.label;
}

class ShiftJisEnding : public ShiftJisMessages, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(ShiftJisEnding, CantMoveMessageGetsItsFullStop) {
    const rtl::Path source = File(GetParam().name, "kept");
    const rtl::Path target = File("dest.txt", "old");
    ASSERT_TRUE(SetFileAttributesA(source.c_str(), FILE_ATTRIBUTE_READONLY));
    std::string message;
    try {
        FmxUtils::RelocateFile(source, target);
        ADD_FAILURE() << "no error raised";
    } catch (const FmxUtils::EFCantMove& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "Cannot quentarix " + source);
    EXPECT_EQ(rtl::ErrorDisplayText(message), "Cannot quentarix " + source + ".");
    EXPECT_EQ(FileBytes(source), "kept");
}

INSTANTIATE_TEST_SUITE_P(Win32, ShiftJisEnding,
                         ::testing::Values(EndingCase{"RuAfterHyphen", "x-\x83\x8B"},      // x-ル
                                           EndingCase{"HalfWidthAAfterBlank", "x \xB1"},    // x ｱ
                                           EndingCase{"HyoAfterHyphen", "x-\x95\x5C"}),     // x-表
                         [](const auto& row) { return std::string(row.param.label); });

} // namespace
