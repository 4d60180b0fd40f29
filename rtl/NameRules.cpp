// The names Windows' filesystems cannot hold: the device names, the characters, the length, the last character.
#include "rtl/NameRules.h"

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

} // namespace rtl
