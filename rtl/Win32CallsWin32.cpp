// The thin layer over the wide Windows calls: paths as they take them, and their file times.
#include "rtl/Win32Calls.h"
#include "rtl/WideText.h"

namespace rtl {

std::wstring WideOrEmpty(const Path& path) {
    return WideFilePath(path).value_or(std::wstring());
}

FileTime FileTimeOf(const FILETIME& time) {
    constexpr std::int64_t EpochTicks = 116444736000000000; // 1601 to 1970 in 100-nanosecond ticks
    const std::int64_t since = static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                                         time.dwLowDateTime) -
                               EpochTicks;
    std::int64_t seconds = since / 10000000;
    std::int64_t rest = since % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    return FileTime{seconds, static_cast<std::uint32_t>(rest * 100)};
}

} // namespace rtl
