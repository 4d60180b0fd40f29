// Display rows for every platform: names and messages are UTF-8 on POSIX and on Windows alike.
#include "DisplayRows.h"

namespace clitest {

std::string EncodingNotCovered() {
    return {};
}

std::vector<DisplayRow> EncodingDisplayRows() {
    return {
        {"Utf8Kept", "caf\xC3\xA9 \xE8\xA1\xA8.txt", "caf\xC3\xA9 \xE8\xA1\xA8.txt", 11},
        {"HalfWidthKatakanaNarrow", "\xEF\xBD\xB1", "\xEF\xBD\xB1", 1},
        {"Latin1ByteEscaped", "caf\xE9", "caf\\xE9", 7},
        // Shift-JIS bytes are no UTF-8: each one stands alone, the 0x5C trail byte as the "\" it is here.
        {"ShiftJisEscaped", "\x95\x5C", "\\x95\\", 5},
        {"TruncatedSequenceEscaped", "a\xE8\xA1", "a\\xE8\\xA1", 9},
        {"C1ControlEscapedWhole",
         "a\xC2\x9B"
         "2J",
         "a\\xC2\\x9B2J", 11},
        {"EmojiAndHangulWide", "\xF0\x9F\x98\x80\xED\x95\x9C", "\xF0\x9F\x98\x80\xED\x95\x9C", 4},
        // A Windows name's unpaired surrogate, kept in its three bytes, is no text a terminal may be sent.
        {"LoneSurrogateEscaped", "a\xED\xA0\x80", "a\\xED\\xA0\\x80", 13},
    };
}

std::vector<FitRow> EncodingFitRows() {
    const std::string wide = "\xE8\xA1\xA8"; // two columns
    const std::string cut = "\xE2\x80\xA6";  // one column
    return {
        {"WideCharactersFitWhole", wide + wide + wide, 4, wide + cut},
        {"WideCharacterLeftOutWhole", "a" + wide + wide, 3, "a" + cut},
        {"CutMarkAlone", wide + wide, 1, cut},
    };
}

} // namespace clitest
