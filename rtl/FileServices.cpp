// The file services' shared parts: the thread's last file error, the search's exclusion rule, and the forming
// and joining of path texts.
#include "rtl/FileServices.h"

namespace rtl {

namespace {

// One per thread, as the platform's own last error: the engine runs on one thread, but a test or a
// caller on another thread never sees a cause that is not its own.
thread_local int lastFileError = 0;

} // namespace

int LastFileError() {
    return lastFileError;
}

void SetLastFileError(int code) {
    lastFileError = code;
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
