// The text a Windows view draws: widened exactly where it can be, else with a mark for each stray byte.
#include "components/ShownTextWin32.h"

#include "rtl/WideText.h"

#include <windows.h>

namespace components {

std::wstring ShownText(std::string_view utf8) {
    if (std::optional<std::wstring> exact = rtl::WidenIfValid(utf8)) return *exact;
    // Without MB_ERR_INVALID_CHARS the system puts U+FFFD for what is not UTF-8.
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

} // namespace components
