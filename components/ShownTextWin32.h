// The text a Windows view draws or hands to the system: UTF-8 inside, UTF-16 at the call.
#pragma once

#include <string>
#include <string_view>

namespace components {

/// The UTF-16 form of UTF-8 text (a name's lone surrogate kept); a byte that is not UTF-8 is shown as
/// U+FFFD rather than losing the whole text. For display and for the system's texts, never for a path.
std::wstring ShownText(std::string_view utf8);

} // namespace components
