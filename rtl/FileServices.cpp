// The file services' shared parts: the thread's last file error.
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

} // namespace rtl
