// The names Windows' filesystems and USB sticks cannot hold as they stand: one table for every check, on either platform.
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

/// True when the text is UTF-8 of characters alone: no byte that begins none, no overlong form, nothing
/// past U+10FFFF and no surrogate, which UTF-16 cannot hold alone.
bool IsWellFormedUtf8(std::string_view text);

/// Why a USB stick's filesystem (FAT, exFAT or NTFS, whose files any system may have to open) cannot
/// hold the name as it stands, as the error number the POSIX file services give it: EILSEQ for bytes
/// that are not well-formed UTF-8 (it keeps names in UTF-16), else what keeps Windows from holding it
/// (ErrorNameCharacter, ErrorNameTrailing, ErrorNameTooLong) but a device's name, which it stores;
/// 0 when it holds the name.
int StickNameCause(std::string_view name);

} // namespace rtl
