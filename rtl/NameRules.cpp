// The names Windows' filesystems and USB sticks cannot hold: the encoding, the device names, the characters, the length, the last character.
#include "rtl/NameRules.h"

#include "rtl/FileServices.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace rtl {

namespace {

// ASCII letters in one case, for the device names, which Windows compares without regard to case.
bool SameLetters(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != upper[i]) return false;
    }
    return true;
}

// A device's name: the system's path rules open the device for it in any directory, whatever follows
// its first dot, and with blanks before that dot.
bool IsDeviceName(std::string_view name) {
    std::string_view base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
        if (SameLetters(base, device)) return true;
    if (base.size() < 4) return false;
    const std::string_view head = base.substr(0, 3);
    if (!SameLetters(head, "COM") && !SameLetters(head, "LPT")) return false;
    const std::string_view digit = base.substr(3);
    // A digit, or the superscripts one, two and three (U+00B9, U+00B2, U+00B3), which it counts as digits.
    return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
           digit == "\xC2\xB3";
}

// The length of the well-formed UTF-8 sequence at the front of text (at least one byte left); 0 for a
// byte that begins none (a stray continuation, an overlong form, a surrogate, past U+10FFFF, cut short).
std::size_t Utf8Sequence(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    std::uint32_t point = 0;
    std::uint32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        point = lead & 0x1Fu;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        point = lead & 0x0Fu;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        point = lead & 0x07u;
        least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return 0;
        point = (point << 6) | (next & 0x3Fu);
    }
    if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return 0;
    return length;
}

} // namespace

std::size_t Utf16Units(std::string_view utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0xF0) units += 2;
        else if ((byte & 0xC0) != 0x80) units += 1;
    }
    return units;
}

NameFault WindowsNameFault(std::string_view name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"/\\|?*", c) != nullptr)
            return NameFault::ReservedCharacter;
    if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return NameFault::TrailingDotOrSpace;
    if (IsDeviceName(name)) return NameFault::Reserved;
    if (Utf16Units(name) > MaxNameUnits) return NameFault::TooLong;
    return NameFault::None;
}

bool IsWellFormedUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = Utf8Sequence(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

int StickNameCause(std::string_view name) {
    // exfat-fuse takes an encoded surrogate and then lists the directory no more: checked first.
    if (!IsWellFormedUtf8(name)) return EILSEQ;
    switch (WindowsNameFault(name)) {
    case NameFault::None: return 0;
    case NameFault::Reserved: return Utf16Units(name) > MaxNameUnits ? ErrorNameTooLong : 0;
    case NameFault::TooLong: return ErrorNameTooLong;
    case NameFault::TrailingDotOrSpace: return ErrorNameTrailing;
    case NameFault::ReservedCharacter: return ErrorNameCharacter;
    }
    return 0;
}

} // namespace rtl
