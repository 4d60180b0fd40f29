// The string table on Windows: the program's own string-table resource, read as UTF-16 and given in
// UTF-8, the encoding the engine's paths and messages are in on every platform.
#include "rtl/ResStrings.h"
#include "rtl/WideText.h"

#include <windows.h>

namespace rtl {

std::string LoadStr(int id) {
    // With no buffer, LoadStringW points at the resource's own text and tells its length: no text is
    // cut, and no conversion through the ANSI code page loses what it cannot spell.
    const wchar_t* text = nullptr;
    const int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&text),
                                   0);
    if (length <= 0 || text == nullptr) return {};
    return Narrow(std::wstring_view(text, static_cast<std::size_t>(length)));
}

std::string ToSystemText(const std::string& utf8) {
    return utf8;
}

} // namespace rtl
