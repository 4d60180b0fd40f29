// The file services' shared parts: their results, the search's exclusion rule, the forming and joining of paths.
#include "rtl/FileServices.h"

namespace rtl {

FileResult FileResult::Failure(int code) noexcept {
    FileResult result;
    result.error_ = code != 0 ? code : UnexplainedFailure;
    return result;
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
