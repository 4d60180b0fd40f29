// The name rules where names are UTF-8 bytes: Unicode lower case by the C library's UTF-8 tables.
#include "components/NameOrder.h"

#include <cwctype>

#include <locale.h>
#include <wctype.h>

namespace components {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// The C library's UTF-8 character tables, whatever locale the program runs in; none when the system lacks
// them, and then only ASCII is lowered.
locale_t Utf8Tables() {
    static const locale_t tables = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    return tables;
}

// The next character of UTF-8 text at at (advanced past it); a byte that starts no valid sequence is one
// replacement character.
char32_t NextCharacter(const std::string& text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    if (lead < 0x80) return lead;
    int length = 0;
    char32_t value = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 2;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 3;
        value = lead & 0x07;
    } else {
        return kReplacement;
    }
    if (at + static_cast<std::size_t>(length) > text.size()) return kReplacement;
    for (int i = 0; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
        if ((next & 0xC0) != 0x80) return kReplacement;
        value = (value << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values past the last character are not characters.
    const char32_t least = length == 1 ? 0x80 : length == 2 ? 0x800 : 0x10000;
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
    at += static_cast<std::size_t>(length);
    return value;
}

void Append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

char32_t Lower(char32_t c) {
    if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    const locale_t tables = Utf8Tables();
    if (tables == static_cast<locale_t>(nullptr)) return c;
    return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), tables));
}

} // namespace

std::string LowerCaseText(const std::string& text) {
    std::string lowered;
    lowered.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) Append(lowered, Lower(NextCharacter(text, at)));
    return lowered;
}

std::string NameSortKey(const rtl::Path& name) {
    std::string key(name);
    for (char& c : key) {
        const auto byte = static_cast<unsigned char>(c);
        // Only names beyond ASCII pay for decoding; UTF-8 orders the lowered characters as their code
        // points, so both kinds of key compare consistently.
        if (byte >= 0x80) return LowerCaseText(name);
        if (byte >= 'A' && byte <= 'Z') c = static_cast<char>(byte + ('a' - 'A'));
    }
    return key;
}

bool SameDirectoryText(const rtl::Path& a, const rtl::Path& b) {
    // The file systems here tell case apart: "Data" and "data" are two directories.
    return a == b;
}

} // namespace components
