// How a raw name is shown on a system whose names are bytes: UTF-8, else Shift-JIS, else escaped bytes.
#include "components/DisplayName.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <optional>

namespace components {

namespace {

// The whole of text converted between two encodings; nothing when a byte does not convert.
std::optional<std::string> Convert(std::string_view text, const char* to, const char* from) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out(text.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(text.data());
    std::size_t inLeft = text.size();
    char* at = out.data();
    std::size_t outLeft = out.size();
    const std::size_t done = iconv(converter, &in, &inLeft, &at, &outLeft);
    iconv_close(converter);
    if (done == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    out.resize(out.size() - outLeft);
    return out;
}

bool IsUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0) return false;
        text.remove_prefix(length);
    }
    return true;
}

} // namespace

std::size_t Utf8SequenceLength(std::string_view text) {
    if (text.empty()) return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // The ranges of the second byte rule out overlong forms, surrogates and code points past U+10FFFF.
    // clang-format off
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) { length = 3; low = 0xA0; }
    else if (lead >= 0xE1 && lead <= 0xEC) length = 3;
    else if (lead == 0xED) { length = 3; high = 0x9F; }
    else if (lead >= 0xEE && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) { length = 4; low = 0x90; }
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) { length = 4; high = 0x8F; }
    else return 0;
    // clang-format on
    if (text.size() < length) return 0;
    if (byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return length;
}

std::string DisplayName(std::string_view raw) {
    if (IsUtf8(raw)) return std::string(raw);
    // Names written by the older Japanese systems. Taken only when they come back to the same bytes:
    // code page 932 gives a few characters two codes, and two such names must not look alike.
    if (const auto decoded = Convert(raw, "UTF-8", "CP932")) {
        const auto again = Convert(*decoded, "CP932", "UTF-8");
        if (again && *again == raw) return *decoded;
    }
    std::string shown;
    while (!raw.empty()) {
        const std::size_t length = Utf8SequenceLength(raw);
        if (length == 0) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(raw.front()));
            shown += escaped;
            raw.remove_prefix(1);
        } else if (raw.front() == '\\') {
            shown += "\\\\";
            raw.remove_prefix(1);
        } else {
            shown.append(raw.substr(0, length));
            raw.remove_prefix(length);
        }
    }
    return shown;
}

std::string DisplayText(std::string_view message) {
    std::string shown;
    std::size_t start = 0;
    bool raw = false;
    // A stretch runs from one multi-byte UTF-8 character of the text to the next.
    const auto flush = [&](std::size_t end) {
        const std::string_view stretch = message.substr(start, end - start);
        shown += raw ? DisplayName(stretch) : std::string(stretch);
        raw = false;
    };
    std::size_t at = 0;
    while (at < message.size()) {
        const std::size_t length = Utf8SequenceLength(message.substr(at));
        if (length > 1) {
            flush(at);
            shown.append(message.substr(at, length));
            at += length;
            start = at;
        } else {
            if (length == 0) raw = true;
            ++at;
        }
    }
    flush(at);
    return shown;
}

} // namespace components
