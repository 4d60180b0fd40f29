// One character of UTF-8 text: its length, whether a terminal may be sent it, and its width.
#include "cli/Utf8Text.h"

#include "cli/Platform.h"

namespace cli {

namespace {

// Decodes one UTF-8 sequence at the front of text; returns its length (0 when it is not valid UTF-8) and
// the code point.
std::size_t DecodeUtf8(std::string_view text, char32_t& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not text a terminal should be sent.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

} // namespace

TextCharacter Utf8Character(std::string_view text) {
    char32_t c = 0;
    const std::size_t length = DecodeUtf8(text, c);
    if (length == 0) return {1, false, 1};
    // C0 controls and DEL, and the C1 controls, which some terminals act on as on ESC [.
    const bool control = c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
    return {length, !control, control ? 1 : CharacterColumns(c)};
}

} // namespace cli
