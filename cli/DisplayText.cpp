// Escaping and fitting of displayed text, one character of the system's text encoding at a time.
#include "cli/DisplayText.h"

#include "cli/Platform.h"

#include <cstdio>
#include <iterator>
#include <string_view>

namespace cli {

namespace {

void AppendHexEscape(std::string& shown, unsigned char byte) {
    char text[5];
    std::snprintf(text, sizeof text, "\\x%02X", byte);
    shown += text;
}

// The name with its controls escaped, and with listed its backslashes too.
std::string Escaped(const rtl::Path& name, bool listed) {
    // Printable ASCII is itself in every encoding a system uses: most names need no look per character
    // (a dry run shows every name of the tree).
    bool plain = true;
    for (const char byte : name) plain = plain && byte >= 0x20 && byte < 0x7F && !(listed && byte == '\\');
    if (plain) return name;
    std::string shown;
    shown.reserve(name.size() + 8);
    const std::string_view text(name);
    for (std::size_t i = 0; i < text.size();) {
        const TextCharacter c = NextCharacter(text.substr(i));
        if (listed && text[i] == '\\') shown += "\\\\";
        else if (c.printable) shown.append(text, i, c.length);
        else if (text[i] == '\n') shown += "\\n";
        else if (text[i] == '\t') shown += "\\t";
        else
            // Every byte of a control of several bytes is escaped: part of one shown would be no text.
            for (std::size_t k = 0; k < c.length; ++k) AppendHexEscape(shown, static_cast<unsigned char>(text[i + k]));
        i += c.length;
    }
    return shown;
}

} // namespace

std::string DisplayText(const rtl::Path& name) {
    return Escaped(name, false);
}

std::string ListedText(const rtl::Path& name) {
    return Escaped(name, true);
}

void AppendListLine(std::string& list, const rtl::Path& from, const rtl::Path& to, bool null) {
    if (null) {
        list += from;
        list += '\0';
        list += to;
        list += '\0';
        return;
    }
    list += ListedText(from);
    list += '\t';
    list += ListedText(to);
    list += '\n';
}

std::string MoveLine(const rtl::Path& from, const rtl::Path& to, bool null, bool terminal) {
    if (null) return from + '\0' + to + '\0';
    if (terminal) return DisplayText(from) + " -> " + DisplayText(to) + "\n";
    return from + " -> " + to + "\n";
}

int DisplayColumns(const std::string& displayText) {
    int columns = 0;
    const std::string_view text(displayText);
    for (std::size_t i = 0; i < text.size();) {
        const TextCharacter c = NextCharacter(text.substr(i));
        columns += c.columns;
        i += c.length;
    }
    return columns;
}

std::string FitColumns(const std::string& displayText, int columns) {
    if (DisplayColumns(displayText) <= columns) return displayText;
    if (columns <= 0) return {};
    const std::string_view mark = CutMark();
    const int markColumns = DisplayColumns(std::string(mark));
    // Room for the mark of the cut, when the line has any.
    const bool marked = markColumns <= columns;
    const int room = marked ? columns - markColumns : columns;
    std::string fitted;
    int used = 0;
    const std::string_view text(displayText);
    for (std::size_t i = 0; i < text.size();) {
        const TextCharacter c = NextCharacter(text.substr(i));
        // A character that does not fit whole is left out whole: half of a wide one is no text.
        if (used + c.columns > room) break;
        fitted.append(text, i, c.length);
        used += c.columns;
        i += c.length;
    }
    if (marked) fitted += mark;
    return fitted;
}

std::string ByteAmountText(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1000) {
        std::snprintf(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
        return text;
    }
    // A unit holds what shows as less than 1000 of it: 1000 MiB reads 0.98 GiB, never "1000.0 MiB".
    struct Unit {
        const char* name;
        int decimals;
    };
    static constexpr Unit units[] = {{"KiB", 1}, {"MiB", 1}, {"GiB", 2}, {"TiB", 2}};
    double value = static_cast<double>(bytes);
    for (std::size_t i = 0;; ++i) {
        value /= 1024.0;
        const double shownLimit = units[i].decimals == 1 ? 999.95 : 999.995;
        if (value < shownLimit || i + 1 == std::size(units)) {
            std::snprintf(text, sizeof text, "%.*f %s", units[i].decimals, value, units[i].name);
            return text;
        }
    }
}

} // namespace cli
