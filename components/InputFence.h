// Input given while a run held the window: told apart by its time stamp once the run is over.
#pragma once

#include <chrono>
#include <cstdint>

namespace components {

/// Decides which input events to drop after a run: those stamped before the run ended. Window-system
/// stamps are milliseconds on a clock of the window system's own (32 bits, wrapping); the fence reads
/// that clock from the last event it saw and the time that has passed since on the steady clock.
class InputFence {
public:
    using Clock = std::chrono::steady_clock;

    /// Notes an input event let through with its stamp, seen at the moment at.
    void Seen(std::uint32_t stamp, Clock::time_point at) {
        lastStamp_ = stamp;
        lastSeen_ = at;
        known_ = true;
    }

    /// Closes the fence at the moment now: every event stamped up to now is to be dropped. Does nothing
    /// before any stamped event was seen, as no run can have begun without one.
    void Close(Clock::time_point now) {
        if (!known_) return;
        const auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastSeen_).count();
        limit_ = lastStamp_ + static_cast<std::uint32_t>(passed < 0 ? 0 : passed);
        closed_ = true;
    }

    /// True for an event stamped before the fence closed; the first later one opens it again for good.
    bool Drops(std::uint32_t stamp) {
        if (!closed_ || stamp == 0) return false;
        // Compared as the difference of two wrapping stamps, so the clock passing 2^32 changes nothing.
        if (static_cast<std::int32_t>(stamp - limit_) <= 0) return true;
        closed_ = false;
        return false;
    }

private:
    std::uint32_t lastStamp_ = 0;
    Clock::time_point lastSeen_{};
    std::uint32_t limit_ = 0;
    bool known_ = false;
    bool closed_ = false;
};

} // namespace components
