// The names Windows' filesystems cannot hold as they stand: one table for every check, on either platform.
#pragma once

#include <cstddef>
#include <string_view>

namespace rtl {

/// The longest name of one directory entry: 255 UTF-16 units on Windows, 255 bytes on Linux.
inline constexpr std::size_t MaxNameUnits = 255;

/// What keeps Windows from holding a name as it stands.
enum class NameFault {
    None,
    TooLong,            ///< over MaxNameUnits UTF-16 units
    Reserved,           ///< a device's name (CON, PRN, AUX, NUL, COM0-9, LPT0-9 and more), with any extension
    TrailingDotOrSpace, ///< its last character is "." or " ", which the system's path rules drop
    ReservedCharacter,  ///< it holds one of < > : " / \ | ? * or a control character
};

/// The number of UTF-16 units of UTF-8 text (a four-byte character takes two; a byte that begins no
/// character, one).
std::size_t Utf16Units(std::string_view utf8);

/// What keeps Windows from holding the name, given in UTF-8; None when it holds it as it stands.
NameFault WindowsNameFault(std::string_view name);

} // namespace rtl
