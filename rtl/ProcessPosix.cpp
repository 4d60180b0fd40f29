// The process's start-up on POSIX: the open-file limit.
#include "rtl/Process.h"

#include <sys/resource.h>

namespace rtl {

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // A refusal leaves the soft limit as it was: the walk then reports running out, never succeeds silently.
    setrlimit(RLIMIT_NOFILE, &limit);
}

} // namespace rtl
