// The string table on Windows: the program's own string-table resource, read in the ANSI code page
// that paths are in; and UTF-8 text converted to that code page.
#include "rtl/ResStrings.h"

#include <windows.h>

#include <vector>

namespace rtl {

std::string LoadStr(int id) {
    // LoadStringA converts the resource's UTF-16 text to the ANSI code page. It reports no length in
    // advance: a text that fills the buffer may have been cut, so read again with a larger one.
    std::vector<char> buffer(256);
    for (;;) {
        const int length = LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), buffer.data(),
                                       static_cast<int>(buffer.size()));
        if (length <= 0) return {};
        if (static_cast<std::size_t>(length) + 1 < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(length));
        buffer.resize(buffer.size() * 4);
    }
}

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
