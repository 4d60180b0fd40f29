// The process's start-up on POSIX, the open-file limit; whether another process may still run; its tag.
#include "rtl/Process.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <limits>
#include <sys/random.h>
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

const std::string& TemporaryTag() {
    static const std::string tag = [] {
        std::uint64_t token = 0;
        auto* bytes = reinterpret_cast<unsigned char*>(&token);
        std::size_t got = 0;
        // Eight bytes never come short from the pool once it is ready; EINTR only before any came.
        while (got < sizeof token) {
            const ssize_t n = ::getrandom(bytes + got, sizeof token - got, 0);
            if (n > 0) got += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EINTR) std::abort();
        }
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(token));
        return std::to_string(::getpid()) + "-" + text;
    }();
    return tag;
}

} // namespace rtl
