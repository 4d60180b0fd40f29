// How a name the file system holds as bytes is shown: its bytes are never changed, only the text drawn.
#pragma once

#include <string>
#include <string_view>

namespace components {

/// The UTF-8 text that shows a raw name: the name itself when it is UTF-8; else its decoding as Shift-JIS
/// (code page 932) when it is that, byte for byte; else its UTF-8 runs with every other byte written
/// "\x95" and a backslash written "\\", so that names which are not UTF-8 never look alike.
std::string DisplayName(std::string_view raw);

/// The UTF-8 text that shows a message of UTF-8 text with raw names in it: each stretch without UTF-8
/// beyond ASCII that holds other bytes is shown as DisplayName shows a name.
std::string DisplayText(std::string_view message);

/// The length of the well-formed UTF-8 sequence at the start of text; 0 when there is none.
std::size_t Utf8SequenceLength(std::string_view text);

} // namespace components
