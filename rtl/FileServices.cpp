// The file services' shared parts: their results, the search's exclusion rule, the forming and joining of paths.
#include "rtl/FileServices.h"

namespace rtl {

FileResult FileResult::Failure(int code) noexcept {
    FileResult result;
    result.error_ = code != 0 ? code : UnexplainedFailure;
    return result;
}

namespace {

// True when text, from at on, is digits "-" digits and nothing more.
bool NumberPairFrom(const Path& text, std::size_t at) {
    const auto digits = [&text](std::size_t from) {
        std::size_t end = from;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        return end;
    };
    const std::size_t first = digits(at);
    if (first == at || first >= text.size() || text[first] != '-') return false;
    const std::size_t second = digits(first + 1);
    return second != first + 1 && second == text.size();
}

// True when text, from at on, is digits "-" sixteen lower-case hex digits "-" digits and nothing more.
bool TaggedNumberFrom(const Path& text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at || end >= text.size() || text[end] != '-') return false;
    const std::size_t token = ++end;
    while (end < text.size() && end - token < 16 &&
           ((text[end] >= '0' && text[end] <= '9') || (text[end] >= 'a' && text[end] <= 'f')))
        ++end;
    if (end - token != 16 || end >= text.size() || text[end] != '-') return false;
    const std::size_t counter = ++end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end != counter && end == text.size();
}

} // namespace

bool IsEngineTemporaryName(const Path& name) {
    for (const char* prefix : {AsideNamePrefix, PosixTemporaryPrefix, Win32TemporaryPrefix}) {
        const Path start(prefix);
        if (name.compare(0, start.size(), start) != 0) continue;
        if (NumberPairFrom(name, start.size())) return true;
        return prefix != AsideNamePrefix && TaggedNumberFrom(name, start.size());
    }
    return false;
}

AttributeWord SearchExclusion(AttributeWord attr) {
    return ~attr & (faHidden | faSysFile | faVolumeID | faDirectory);
}

Path ExpandDirectoryText(const Path& path) {
    const Path full = ExpandPath(path);
    // A root is what has no name left once its separator goes: "/", or a drive's "C:\".
    const Path trimmed = ExcludeTrailingPathDelimiter(full);
    return ExtractEntryName(trimmed).empty() ? full : trimmed;
}

Path JoinPath(const Path& directory, const Path& name) {
    // Only a real separator counts: a Shift-JIS character may end in the byte of a backslash.
    return ExcludeTrailingPathDelimiter(directory) + PathDelim + name;
}

} // namespace rtl
