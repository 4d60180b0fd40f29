// The columns a terminal gives each character, as the C library's wcwidth counts them in UTF-8.
#include "cli/DisplayText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>
#include <cwchar>
#include <string>

namespace {

std::string Utf8(char32_t c) {
    std::string text;
    if (c < 0x80) {
        text += static_cast<char>(c);
    } else if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (c >> 18));
        text += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (c & 0x3F));
    }
    return text;
}

// Every code point a name can hold and a terminal prints takes the columns wcwidth gives it, emoji
// of every block included, so that a progress line never wraps.
TEST(DisplayWidthTest, EveryPrintableCodePointTakesTheColumnsOfWcwidth) {
    // The program's widths hold in every locale: this process's stays C until the reference is read.
    const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8 == static_cast<locale_t>(0)) GTEST_SKIP() << "the C library has no C.UTF-8 locale";
    int differing = 0;
    for (char32_t c = 0xA0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        // Characters the C library does not know are drawn in one column, as terminals draw them.
        const int columns = cli::DisplayColumns(Utf8(c));
        const locale_t before = ::uselocale(utf8);
        const int expected = ::wcwidth(static_cast<wchar_t>(c));
        ::uselocale(before);
        if (columns != (expected < 0 ? 1 : expected) && ++differing <= 10)
            ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned long>(c) << ": " << columns
                          << " columns, wcwidth " << expected;
    }
    EXPECT_EQ(differing, 0);
    ::freelocale(utf8);
}

} // namespace
