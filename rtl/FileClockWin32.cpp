// The file clock on Windows: the system time, which moves in ticks.
#include "rtl/FileClock.h"
#include "rtl/Win32Calls.h"

#include <windows.h>

#include <cstdio>

namespace rtl {

namespace {

// Now, in nanoseconds since 1970: well within 64 bits.
std::int64_t Nanoseconds(const FILETIME& time) {
    const FileTime since = FileTimeOf(time);
    return since.seconds * 1000000000 + since.nanoseconds;
}

} // namespace

std::int64_t FileClockMoment() {
    // Files are stamped from the system time, which moves in ticks: the moment is the time now, and
    // it is returned once the next tick has come.
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t moment = Nanoseconds(now);
    for (;;) {
        Sleep(1);
        GetSystemTimeAsFileTime(&now);
        if (Nanoseconds(now) > moment) return moment;
    }
}

std::string UtcTimeNow() {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour,
                  now.wMinute, now.wSecond);
    return text;
}

} // namespace rtl
