// The clock that files are stamped from, and the time now as a record of a run gives it.
#pragma once

#include <cstdint>
#include <string>

namespace rtl {

/// A moment in nanoseconds since 1970 (UTC) that parts time on the clock files are stamped with: a file
/// that came into being before the call bears a time no later than it, one that comes into being after
/// the call a later time. Waits for the file clock's next tick (a few milliseconds) to have one.
std::int64_t FileClockMoment();

/// The time now in ISO 8601 form in UTC ("2026-12-18T12:34:56Z").
std::string UtcTimeNow();

} // namespace rtl
