// The process's start-up on POSIX, the open-file limit; and whether another process may still run.
#include "rtl/Process.h"

#include <cerrno>
#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

namespace rtl {

void RaiseOpenFileLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
    limit.rlim_cur = limit.rlim_max;
    // A refusal leaves the soft limit as it was: the walk then reports running out, never succeeds silently.
    setrlimit(RLIMIT_NOFILE, &limit);
}

bool ProcessMayRun(std::uint64_t id) {
    // An id beyond what a process id holds is no process this system could have made: it may be
    // someone's name, and it is left alone.
    if (id == 0 || id > static_cast<std::uint64_t>(std::numeric_limits<pid_t>::max())) return true;
    return static_cast<pid_t>(id) != ::getpid() && (::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM);
}

} // namespace rtl
