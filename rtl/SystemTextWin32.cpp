// The string table's texts on Windows: converted from UTF-8 to the ANSI code page that paths are in.
#include "rtl/ResStrings.h"

#include <windows.h>

namespace rtl {

std::string ToSystemText(const std::string& utf8) {
    if (utf8.empty()) return {};
    // No direct conversion between two multi-byte encodings exists: go through UTF-16.
    const int utf8Length = static_cast<int>(utf8.size());
    const int wideLength = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, nullptr, 0);
    // The table's texts are valid UTF-8; a text the system still refuses is kept as it stands
    // rather than losing the message.
    if (wideLength <= 0) return utf8;
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), utf8Length, wide.data(), wideLength);
    const int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return utf8;
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, 0, wide.data(), wideLength, text.data(), length, nullptr, nullptr);
    return text;
}

} // namespace rtl
