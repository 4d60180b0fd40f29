// The progress line of zorvant-flatten: drawn in place on a terminal, cheap enough for 100,000 renames.
#include "cli/ProgressLine.h"

#include "cli/Platform.h"

#include <cstdio>

namespace cli {

namespace {

// Clock reads are cheap but not free next to a rename of a few microseconds: look at the clock once
// every so many entries, and at every entry that copied bytes (those are slow anyway).
constexpr std::uint64_t EntriesPerClockCheck = 32;
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

// "\r" returns to the start of the line and "ESC [ K" erases to its end, so a shorter line leaves no
// remains of a longer one.
constexpr std::string_view EraseLine = "\r\x1b[K";

// Decodes one UTF-8 sequence at text[i]; returns its length (0 when it is not valid UTF-8) and the
// code point.
std::size_t DecodeUtf8(const std::string& text, std::size_t i, char32_t& codePoint)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, codePoint = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, codePoint = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not text a terminal should be sent.
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

bool IsWide(char32_t c)
{
    // The wide ranges that matter for names in practice: Hangul Jamo, CJK, Hangul syllables, CJK
    // compatibility, full-width forms (half-width katakana U+FF61..U+FF9F stay narrow), emoji.
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F900 && c <= 0x1F9FF) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

std::string HexEscape(unsigned char byte)
{
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    return text;
}

std::string Amount(std::uint64_t bytes)
{
    char text[32];
    if (bytes < 1024)
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
    else if (bytes < 1024ull * 1024)
        std::snprintf(text, sizeof text, "%.1f KiB", static_cast<double>(bytes) / 1024.0);
    else if (bytes < 1024ull * 1024 * 1024)
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    else
        std::snprintf(text, sizeof text, "%.2f GiB", static_cast<double>(bytes) / (1024.0 * 1024.0 * 1024.0));
    return text;
}

rtl::Path LastName(const rtl::Path& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    return slash == rtl::Path::npos ? path : path.substr(slash + 1);
}

} // namespace

std::string DisplayText(const rtl::Path& name)
{
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t i = 0; i < name.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(name, i, c);
        if (length == 0) {
            shown += HexEscape(static_cast<unsigned char>(name[i]));
            ++i;
            continue;
        }
        if (c == '\n')
            shown += "\\n";
        else if (c == '\t')
            shown += "\\t";
        else if (c < 0x20 || c == 0x7F)
            shown += HexEscape(static_cast<unsigned char>(c));
        else if (c >= 0x80 && c < 0xA0) // C1 controls: some terminals act on them as on ESC [
            for (std::size_t k = 0; k < length; ++k)
                shown += HexEscape(static_cast<unsigned char>(name[i + k]));
        else
            shown.append(name, i, length);
        i += length;
    }
    return shown;
}

int DisplayColumns(const std::string& displayText)
{
    int columns = 0;
    for (std::size_t i = 0; i < displayText.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(displayText, i, c);
        columns += IsWide(c) ? 2 : 1;
        i += length == 0 ? 1 : length;
    }
    return columns;
}

std::string FitColumns(const std::string& displayText, int columns)
{
    if (DisplayColumns(displayText) <= columns)
        return displayText;
    if (columns <= 0)
        return {};
    std::string fitted;
    int used = 0;
    for (std::size_t i = 0; i < displayText.size();) {
        char32_t c = 0;
        std::size_t length = DecodeUtf8(displayText, i, c);
        if (length == 0)
            length = 1;
        const int width = IsWide(c) ? 2 : 1;
        // Keep one column for the mark of the cut.
        if (used + width > columns - 1)
            break;
        fitted.append(displayText, i, length);
        used += width;
        i += length;
    }
    return fitted + "\xE2\x80\xA6";
}

std::string ProgressText(std::uint64_t filesMoved, std::uint64_t bytesCopied, const rtl::Path& currentName,
                         int columns)
{
    std::string text = "moved " + std::to_string(filesMoved) + (filesMoved == 1 ? " file" : " files");
    if (bytesCopied != 0)
        text += ", copied " + Amount(bytesCopied) + " across filesystems";
    text += ": ";
    const std::string name = DisplayText(currentName);
    if (columns <= 0)
        return text + name;
    // The line must never wrap: a wrapped line cannot be taken back with "\r". The last column stays
    // empty, since some terminals wrap as soon as it is written.
    const int room = columns - 1 - DisplayColumns(text);
    return room > 0 ? text + FitColumns(name, room) : FitColumns(text, columns - 1);
}

ProgressLine::ProgressLine(bool draw) : draw_(draw) {}

void ProgressLine::Relocating(const rtl::Path& source)
{
    if (InterruptRequested())
        throw Interrupted();
    const std::uint64_t moved = entries_++;
    if (!draw_)
        return;
    const std::uint64_t bytes = rtl::BytesCopiedAcrossFilesystems();
    if (drawn_ && entries_ - entriesAtCheck_ < EntriesPerClockCheck && bytes == bytesAtCheck_)
        return;
    entriesAtCheck_ = entries_;
    bytesAtCheck_ = bytes;
    const auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - lastDraw_ < RedrawInterval)
        return;
    lastDraw_ = now;
    drawn_ = true;
    std::string line(EraseLine);
    line += ProgressText(moved, bytes, LastName(source), TerminalColumns());
    WriteStderr(line);
}

void ProgressLine::Clear()
{
    if (drawn_)
        WriteStderr(EraseLine);
    drawn_ = false;
}

} // namespace cli
