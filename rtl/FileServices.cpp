// The file services' shared parts: the thread's last file error and the joining of path texts.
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

Path JoinPath(const Path& directory, const Path& name) {
    // Only a real separator counts: a Shift-JIS character may end in the byte of a backslash.
    return ExcludeTrailingPathDelimiter(directory) + PathDelim + name;
}

} // namespace rtl
