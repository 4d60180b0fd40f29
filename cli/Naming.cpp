// Numbered and path-derived names, on the platform's own separators (a double-byte trail byte is none).
#include "cli/Naming.h"

#include "rtl/NameRules.h"

#include <vector>

namespace cli {

namespace {

// True when the byte continues a UTF-8 character: a name is never cut before one.
bool Continues(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

rtl::Path NumberedName(const rtl::Path& name, unsigned n) {
    // A dot byte is never the trail byte of a double-byte character, so a byte search is exact.
    const std::size_t dot = name.rfind('.');
    const std::size_t stem = dot == rtl::Path::npos || dot == 0 ? name.size() : dot;
    const rtl::Path tail = " (" + std::to_string(n) + ")" + name.substr(stem);
    rtl::Path numbered = name.substr(0, stem) + tail;
    // A name that fits no longer with its number loses the end of its stem, a character at a time, so
    // that the number and the extension stay; one whose extension alone leaves no room stays too long.
    std::size_t keep = stem;
    while (rtl::NameUnits(numbered) > rtl::MaxNameUnits && keep > 0) {
        do --keep;
        while (keep > 0 && Continues(name[keep]));
        numbered = name.substr(0, keep) + tail;
    }
    return keep > 0 ? numbered : name.substr(0, stem) + tail;
}

rtl::Path PathDerivedName(const rtl::Path& root, const rtl::Path& entry, const std::string& separator) {
    // The steps are taken off the end by the platform's own name extraction, which knows which
    // bytes are separators; a root of a drive keeps its separator, any other root has none.
    rtl::Path rest = entry;
    std::vector<rtl::Path> steps;
    while (rest.size() > root.size()) {
        const rtl::Path name = rtl::ExtractEntryName(rest);
        steps.push_back(name);
        if (name.size() >= rest.size()) break;
        rest.resize(rest.size() - name.size());
        if (rest.size() > root.size()) rest.pop_back(); // the separator before the name
    }
    rtl::Path joined;
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (!joined.empty()) joined += separator;
        joined += *step;
    }
    return joined;
}

rtl::Path ParentDirectory(const rtl::Path& path) {
    const rtl::Path name = rtl::ExtractEntryName(path);
    if (name.size() == path.size()) return ".";
    const rtl::Path parent = path.substr(0, path.size() - name.size());
    // Without its separator a root would be no directory ("") or a drive's current one ("C:").
    const rtl::Path bare = rtl::ExcludeTrailingPathDelimiter(parent);
    return bare.empty() || bare.back() == ':' ? parent : bare;
}

} // namespace cli
