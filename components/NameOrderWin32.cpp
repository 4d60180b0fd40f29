// The name rules on Windows: names are UTF-8 text of the system's UTF-16 names, ordered, lowered and
// compared by the system's own caseless rules on that UTF-16 text.
#include "components/NameOrder.h"

#include "rtl/WideText.h"

#include <windows.h>

namespace components {

std::string NameSortKey(const rtl::Path& name) {
    // The system's sort key for the name, ignoring case: comparing two keys byte by byte gives the
    // order CompareStringEx gives with the same flags, so one key per name serves a whole sort instead
    // of a system call per comparison. The key is taken from the UTF-16 name, the form the file system
    // holds, whatever the ANSI code page.
    if (name.empty()) return {};
    const std::optional<std::wstring> wide = rtl::WidenIfValid(name);
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    const int size = wide ? LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide->data(), static_cast<int>(wide->size()),
                                          nullptr, 0, nullptr, nullptr, 0)
                          : 0;
    // A name the system cannot key sorts by its bytes, after the keyed ones.
    if (size <= 0) return std::string(1, '\xFF') + name;
    // With LCMAP_SORTKEY the output is a string of bytes, however the call types its buffer.
    std::string key(static_cast<std::size_t>(size), '\0');
    LCMapStringEx(LOCALE_NAME_USER_DEFAULT, flags, wide->data(), static_cast<int>(wide->size()),
                  reinterpret_cast<LPWSTR>(key.data()), size, nullptr, nullptr, 0);
    // The key ends in a NUL that belongs to no character.
    while (!key.empty() && key.back() == '\0') key.pop_back();
    return key;
}

std::string LowerCaseText(const std::string& text) {
    std::optional<std::wstring> wide = rtl::WidenIfValid(text);
    if (!wide || wide->empty()) return text;
    CharLowerBuffW(wide->data(), static_cast<DWORD>(wide->size()));
    return rtl::Narrow(*wide);
}

bool SameDirectoryText(const rtl::Path& a, const rtl::Path& b) {
    // Windows' file systems do not tell case apart. Both texts are upper-cased by the system's rule on
    // their UTF-16 form and then compared exactly: a linguistic comparison would also call "co-op" and
    // "coop" equal.
    std::optional<std::wstring> wideA = rtl::WidenIfValid(a);
    std::optional<std::wstring> wideB = rtl::WidenIfValid(b);
    if (!wideA || !wideB) return a == b;
    if (wideA->size() != wideB->size()) return false;
    if (!wideA->empty()) CharUpperBuffW(wideA->data(), static_cast<DWORD>(wideA->size()));
    if (!wideB->empty()) CharUpperBuffW(wideB->data(), static_cast<DWORD>(wideB->size()));
    return *wideA == *wideB;
}

} // namespace components
