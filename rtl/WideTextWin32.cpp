// The text conversions on Windows: the system's own converters, each asked to refuse what it cannot convert exactly.
#include "rtl/WideText.h"

#include <windows.h>

#include <cwchar>

namespace rtl {

namespace {

constexpr UINT CodePage932 = 932;

// The longest path the calls take without the long form: a directory's limit (MAX_PATH less room for
// an 8.3 name), so that a path that still fits a file but not a directory is given in the long form too.
constexpr std::size_t LongPathFrom = MAX_PATH - 12;

bool StartsWith(std::wstring_view text, const wchar_t* prefix) {
    return text.compare(0, std::wcslen(prefix), prefix) == 0;
}

} // namespace

bool IsNormalFullPath(std::wstring_view path) {
    std::size_t start = 0;
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
        start = 3;
    } else if (StartsWith(path, L"\\\\")) {
        start = 2;
    } else {
        return false;
    }
    if (path.find(L'/') != std::wstring::npos) return false;
    while (start < path.size()) {
        std::size_t end = path.find(L'\\', start);
        if (end == std::wstring::npos) end = path.size();
        const std::wstring_view part(path.data() + start, end - start);
        if (part.empty() || part == L"." || part == L"..") return false;
        start = end + 1;
    }
    return true;
}

namespace {

// True when a name in a full path in its normal form ends in a dot or a blank, which the system's
// normalisation drops: only the long form names such a file exactly. (A device's name is left to the
// system, which opens the device for it: the engine never makes a file of such a name.)
bool NormalisationAlters(std::wstring_view path) {
    const std::size_t start = path[1] == L':' ? 3 : 2;
    for (std::size_t at = path.find_first_of(L". ", start); at != std::wstring_view::npos;
         at = path.find_first_of(L". ", at + 1)) {
        if (at + 1 == path.size() || path[at + 1] == L'\\') return true;
    }
    return false;
}

// The full form of a wide path; the path itself when the system cannot form one.
std::wstring FullWidePath(const std::wstring& path) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) return path;
    std::wstring full(size, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return path;
    full.resize(length);
    return full;
}

bool IsHighSurrogate(wchar_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(wchar_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Appends the UTF-16 form of bytes that hold no lone-surrogate sequence; false when they are not valid.
bool AppendWide(std::wstring& wide, std::string_view bytes, UINT codePage) {
    if (bytes.empty()) return true;
    const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                                           nullptr, 0);
    if (length <= 0) return false;
    const std::size_t at = wide.size();
    wide.resize(at + static_cast<std::size_t>(length));
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()),
                               wide.data() + at, length) == length;
}

// Appends the UTF-8 form of units that hold no unpaired surrogate.
void AppendUtf8(std::string& text, std::wstring_view units) {
    if (units.empty()) return;
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), static_cast<int>(units.size()),
                                           nullptr, 0, nullptr, nullptr);
    // The units were checked for lone surrogates; any other refusal is memory, which has its own error.
    if (length <= 0) throw InvalidText();
    const std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(length));
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, units.data(), static_cast<int>(units.size()), text.data() + at,
                        length, nullptr, nullptr);
}

// The surrogate that the three bytes at i encode when they are Narrow's form of one; 0 otherwise.
wchar_t LoneSurrogateAt(std::string_view bytes, std::size_t i) {
    if (i + 2 >= bytes.size() || static_cast<unsigned char>(bytes[i]) != 0xED) return 0;
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    const auto third = static_cast<unsigned char>(bytes[i + 2]);
    if (second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) return 0;
    return static_cast<wchar_t>(0xD000 | ((second & 0x3F) << 6) | (third & 0x3F));
}

} // namespace

std::optional<std::wstring> WidenIfValid(std::string_view utf8) {
    std::wstring wide;
    wide.reserve(utf8.size());
    std::size_t start = 0;
    // 0xED is always a lead byte in valid text, so cutting before it never splits another sequence.
    for (std::size_t i = utf8.find('\xED'); i != std::string_view::npos; i = utf8.find('\xED', i)) {
        const wchar_t unit = LoneSurrogateAt(utf8, i);
        if (unit == 0) {
            ++i;
            continue;
        }
        if (!AppendWide(wide, utf8.substr(start, i - start), CP_UTF8)) return std::nullopt;
        // Two such sequences forming a pair would be a second byte form of a character UTF-8 spells in four.
        if (IsLowSurrogate(unit) && !wide.empty() && IsHighSurrogate(wide.back()) && i == start) return std::nullopt;
        wide.push_back(unit);
        i += 3;
        start = i;
    }
    if (!AppendWide(wide, utf8.substr(start), CP_UTF8)) return std::nullopt;
    return wide;
}

std::wstring Widen(std::string_view utf8) {
    std::optional<std::wstring> wide = WidenIfValid(utf8);
    if (!wide) throw InvalidText();
    return std::move(*wide);
}

std::string Narrow(std::wstring_view utf16) {
    std::string text;
    text.reserve(utf16.size());
    std::size_t start = 0;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const wchar_t unit = utf16[i];
        if (IsHighSurrogate(unit) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            ++i;
            continue;
        }
        if (!IsHighSurrogate(unit) && !IsLowSurrogate(unit)) continue;
        AppendUtf8(text, utf16.substr(start, i - start));
        text.push_back(static_cast<char>(0xE0 | (unit >> 12)));
        text.push_back(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
        text.push_back(static_cast<char>(0x80 | (unit & 0x3F)));
        start = i + 1;
    }
    AppendUtf8(text, utf16.substr(start));
    return text;
}

std::wstring WidenFrom932(std::string_view cp932) {
    std::wstring wide;
    if (!AppendWide(wide, cp932, CodePage932)) throw InvalidText();
    return wide;
}

std::optional<std::string> NarrowToCodePage(std::wstring_view utf16, unsigned codePage) {
    if (utf16.empty()) return std::string();
    // WC_NO_BEST_FIT_CHARS turns each character without an exact form into the default character and
    // says so; the UTF encodings take neither that flag nor the question.
    const bool unicode = codePage == CP_UTF8 || codePage == CP_UTF7;
    const DWORD flags = unicode ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* askDefault = unicode ? nullptr : &usedDefault;
    const int wideLength = static_cast<int>(utf16.size());
    const int length = WideCharToMultiByte(codePage, flags, utf16.data(), wideLength, nullptr, 0, nullptr, askDefault);
    if (length <= 0 || usedDefault) return std::nullopt;
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(codePage, flags, utf16.data(), wideLength, text.data(), length, nullptr, askDefault);
    if (usedDefault) return std::nullopt;
    return text;
}

// The path as the wide calls take it: the UTF-8 text widened, and an absolute path that would pass the
// calls' limit given in the long form ("\\?\C:\…", "\\?\UNC\server\share\…"), which the system takes
// as it stands and so is formed from the path's full form. Nothing for a path no call may be given:
// one with a NUL (it would name a shorter path) or bytes that are not UTF-8 (any guess could name
// another file).
std::optional<std::wstring> WideFilePath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return std::nullopt;
    std::optional<std::wstring> wide = WidenIfValid(path);
    if (!wide || StartsWith(*wide, L"\\\\?\\") || StartsWith(*wide, L"\\\\.\\")) return wide;
    // A full path already in its normal form (as the engine forms them) takes the prefix as it stands: the
    // system's normalisation would drop a name's trailing dots and spaces and so name another file. Such a
    // path takes the long form at any length when a name in it is one normalisation would change.
    const bool normal = IsNormalFullPath(*wide);
    if (wide->size() < LongPathFrom && !(normal && NormalisationAlters(*wide))) return wide;
    const std::wstring full = normal ? *wide : FullWidePath(*wide);
    if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return wide;
}

std::string AnsiText(std::string_view utf8) {
    const std::optional<std::wstring> wide = WidenIfValid(utf8);
    std::optional<std::string> ansi = wide ? NarrowToCodePage(*wide, CP_ACP) : std::nullopt;
    return ansi ? std::move(*ansi) : std::string(utf8);
}

} // namespace rtl
