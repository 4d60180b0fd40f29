// Display rows for Windows, where names and messages are in the ANSI code page: Shift-JIS (932) here.
#include "DisplayRows.h"

#include <windows.h>

namespace clitest {

std::string EncodingNotCovered()
{
    const UINT codePage = GetACP();
    return codePage == 932 ? std::string() : "ANSI code page " + std::to_string(codePage) + ", not 932";
}

std::vector<DisplayRow> EncodingDisplayRows()
{
    return {
        // 表 (95 5C): its trail byte is "\" alone; ｱ (B1) is a half-width katakana of one byte.
        {"DoubleByteAndHalfWidthKept", "\x95\x5C\xB1.txt", "\x95\x5C\xB1.txt", 7},
        {"MessageTextKept", "\xCC\xA7\xB2\xD9 x \x82\xF0\x8D\xEC\x90\xAC", "\xCC\xA7\xB2\xD9 x \x82\xF0\x8D\xEC\x90\xAC",
         13},
        // A lead byte before a control character stands alone: the control is escaped, never swallowed.
        {"LeadByteBeforeControlEscaped", "\x95\x1B[2J", "\\x95\\x1B[2J", 11},
        {"LeadByteBeforeNewlineEscaped", "\x95\n", "\\x95\\n", 6},
        {"LeadByteAtTheEndEscaped", "a\x95", "a\\x95", 5},
        // A byte that the code page gives no character (or only a C1 control) is escaped.
        {"UndefinedSingleByteEscaped", "\x80", "\\x80", 4},
    };
}

std::vector<FitRow> EncodingFitRows()
{
    const std::string wide = "\x95\x5C"; // 表, two columns
    const std::string cut = "\x81\x63";  // …, two columns in this code page
    return {
        {"DoubleByteCharactersFitWhole", wide + wide + wide, 5, wide + cut},
        {"DoubleByteCharacterLeftOutWhole", "a" + wide + wide, 4, "a" + cut},
        {"HalfWidthKatakanaOneColumnEach", "\xB1\xB1\xB1\xB1\xB1", 4, "\xB1\xB1" + cut},
        {"HalfWidthKatakanaFitExactly", "\xB1\xB1\xB1\xB1\xB1", 5, "\xB1\xB1\xB1\xB1\xB1"},
        {"NoRoomForTheMark", wide + wide, 1, ""},
    };
}

} // namespace clitest
