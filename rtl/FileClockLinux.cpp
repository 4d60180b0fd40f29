// The file clock on Linux: the fine real-time clock, once the coarse one that files may be stamped from has passed it.
#include "rtl/FileClock.h"

#include <ctime>

namespace rtl {

std::int64_t FileClockMoment() {
    const auto nanoseconds = [](clockid_t clock) {
        timespec now{};
        ::clock_gettime(clock, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    };
    // Files are stamped from the fine clock or from the coarse one, which lags it by up to a tick: the
    // moment is the fine time now, once the coarse clock has passed it.
    const std::int64_t moment = nanoseconds(CLOCK_REALTIME);
    while (nanoseconds(CLOCK_REALTIME_COARSE) <= moment) {
        const timespec pause{0, 500000};
        ::nanosleep(&pause, nullptr);
    }
    return moment;
}

std::string UtcTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

} // namespace rtl
