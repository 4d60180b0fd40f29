// The name rules on Windows: names are bytes in the ANSI code page (Shift-JIS on Japanese systems),
// ordered, lowered and compared by the system's own caseless rules for that code page.
#include "components/NameOrder.h"

#include <windows.h>


namespace components {

std::string NameSortKey(const rtl::Path& name) {
    // The system's sort key for the name, ignoring case: comparing two keys byte by byte gives the
    // order CompareStringA gives with the same flags, so one key per name serves a whole sort instead
    // of a system call per comparison. The key reads the name as code-page text, lead and trail byte
    // together; lowering bytes would turn the trail byte of "ア" (83 41) into that of "ヂ" (83 61).
    if (name.empty()) return {};
    const int length = static_cast<int>(name.size());
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    const int size = LCMapStringA(LOCALE_USER_DEFAULT, flags, name.data(), length, nullptr, 0);
    // A name the system cannot key (it holds no valid character) sorts by its bytes, after the keyed ones.
    if (size <= 0) return std::string(1, '\xFF') + name;
    std::string key(static_cast<std::size_t>(size), '\0');
    LCMapStringA(LOCALE_USER_DEFAULT, flags, name.data(), length, key.data(), size);
    // The key ends in a NUL that belongs to no character.
    while (!key.empty() && key.back() == '\0') key.pop_back();
    return key;
}

std::string LowerCaseText(const std::string& text) {
    // CharLowerBuffA knows the code page's double-byte characters and leaves their trail bytes alone.
    std::string lower(text);
    if (!lower.empty()) CharLowerBuffA(lower.data(), static_cast<DWORD>(lower.size()));
    return lower;
}

bool SameDirectoryText(const rtl::Path& a, const rtl::Path& b) {
    // Windows' file systems do not tell case apart. Both texts are upper-cased by the code page's rule and
    // then compared byte for byte: a linguistic comparison would also call "co-op" and "coop" equal.
    if (a.size() != b.size()) return false;
    std::string upperA(a);
    std::string upperB(b);
    if (!upperA.empty()) CharUpperBuffA(upperA.data(), static_cast<DWORD>(upperA.size()));
    if (!upperB.empty()) CharUpperBuffA(upperB.data(), static_cast<DWORD>(upperB.size()));
    return upperA == upperB;
}

} // namespace components
