// Conversions between the engine's UTF-8 text and the UTF-16 of the Windows wide calls, and from code page 932.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace rtl {

/// Raised when a text is not valid in the encoding it is said to be in. Never a best fit: the text
/// named something the conversion could not spell, and acting on a guess could address another file.
class InvalidText final : public std::exception {
public:
    const char* what() const noexcept override { return "text not valid in its encoding"; }
};

/// The UTF-16 form of UTF-8 text; raises InvalidText for any byte sequence that is not UTF-8. The one
/// form beyond UTF-8 it takes is what Narrow writes for an unpaired surrogate (a three-byte sequence
/// ED A0..BF xx standing alone, never two of them forming a pair), so that every UTF-16 name has
/// exactly one byte form and comes back unchanged.
std::wstring Widen(std::string_view utf8);

/// Widen without raising: nothing when the text is not valid.
std::optional<std::wstring> WidenIfValid(std::string_view utf8);

/// The UTF-8 form of UTF-16 text; never fails. An unpaired surrogate, which a Windows name may hold,
/// is written as the three bytes UTF-8 would give its value (WTF-8), so the name is kept whole.
std::string Narrow(std::wstring_view utf16);

/// The UTF-16 form of text in code page 932, the code page the program's own texts are stored in;
/// raises InvalidText for bytes that are not valid there. The same on a Windows of any code page.
std::wstring WidenFrom932(std::string_view cp932);

/// The text in the given code page, without any best-fit mapping; nothing when one of its characters
/// has no exact form there (the system would otherwise put another character, or '?', in its place).
std::optional<std::string> NarrowToCodePage(std::wstring_view utf16, unsigned codePage);

/// True for a full path ("C:\\…" or "\\\\server\\share\\…") with no "." or ".." component, no "/" and no empty
/// component: one the system's normalisation would leave as it is, but for names ending in dots or
/// blanks, which it drops.
bool IsNormalFullPath(std::wstring_view path);

/// A UTF-8 path as the wide file calls take it: widened, and an absolute path that would pass MAX_PATH
/// given in the long form ("\\?\C:\…", "\\?\UNC\server\share\…"); nothing for a path with a NUL or
/// with bytes that are not UTF-8.
std::optional<std::wstring> WideFilePath(std::string_view path);

/// UTF-8 text for a call that still takes the ANSI code page: converted exactly where the code page can
/// spell it, else left as it stands (never a best fit, which could show another name).
std::string AnsiText(std::string_view utf8);

} // namespace rtl
