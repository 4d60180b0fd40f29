// The messages on Windows: the string table's texts in UTF-8 around UTF-8 paths, one encoding throughout,
// whatever the ANSI code page.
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

TEST(Utf8Table, TextsAreTheirUtf8BytesWhateverTheCodePage) {
    EXPECT_EQ(rtl::LoadStr(rtl::SFCreateError), "ﾌｧｲﾙ %s を作成できません");
    EXPECT_EQ(rtl::LoadStr(rtl::SFOpenError), "ﾌｧｲﾙ %s は開けません");
    EXPECT_EQ(rtl::EInOutError(ERROR_FILE_NOT_FOUND).Message(), "ﾌｧｲﾙが見つかりません");
    EXPECT_EQ(rtl::EInOutError(1234).Message(), "I/O ｴﾗｰ (1234)");
}

TEST(Utf8Table, EveryTextReadsBackWhole) {
    // The resource holds the texts in code page 932; every one comes back as the UTF-8 it was written
    // in, none cut and none through the ANSI code page.
    const std::vector<std::pair<int, std::string>> table = {
#define RES_STRING(name, id, text) {rtl::name, text},
#include "rtl/ResStringTable.def"
#undef RES_STRING
    };
    ASSERT_FALSE(table.empty());
    for (const auto& [id, text] : table) EXPECT_EQ(rtl::LoadStr(id), text) << id;
}

class Utf8Messages : public wintest::ScratchDir {};

TEST_F(Utf8Messages, TakenKanjiNameIsNamedInOneEncoding) {
    // 表 as a directory and ソ in the file name: in Shift-JIS their trail bytes would be "\\" alone.
    const rtl::Path source = File("ソ.txt", "new");
    Dir("表");
    const rtl::Path target = File("表\\ソ.txt", "old");
    std::string message;
    try {
        FmxUtils::RelocateFile(source, target);
        ADD_FAILURE() << "no error raised";
    } catch (const rtl::EFCreateError& e) {
        message = e.Message();
    }
    EXPECT_EQ(message, "ﾌｧｲﾙ " + root_ + "\\表\\ソ.txt を作成できません");
    EXPECT_EQ(rtl::ErrorDisplayText(message), message + ".");
    EXPECT_EQ(FileBytes(source), "new");
    EXPECT_EQ(FileBytes(target), "old");
}

// Names whose last character is of several bytes: the whole character is above ".", so the error
// display adds one.
struct EndingCase {
    const char* label;
    const char* name;
};

void PrintTo(const EndingCase& row, std::ostream* os) {
    *os << row.label;
}

class Utf8Ending : public Utf8Messages, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(Utf8Ending, CantMoveMessageGetsItsFullStop) {
    const rtl::Path source = File(GetParam().name, "kept");
    const rtl::Path target = File("dest.txt", "old");
    ASSERT_NO_FATAL_FAILURE(testsupport::SetReadOnly(source, true));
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

INSTANTIATE_TEST_SUITE_P(Win32, Utf8Ending,
                         ::testing::Values(EndingCase{"RuAfterHyphen", "x-ル"},
                                           EndingCase{"HalfWidthAAfterBlank", "x ｱ"},
                                           EndingCase{"HyoAfterHyphen", "x-表"}, EndingCase{"EmojiAfterBlank", "x 😀"}),
                         [](const auto& row) { return std::string(row.param.label); });

} // namespace
