// The fence that drops input stamped before a run ended: the stamps it lets through and those it drops.
#include "components/InputFence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

namespace {

using components::InputFence;
using namespace std::chrono_literals;

struct FenceCase {
    const char* name;
    std::uint32_t seenStamp;           // the stamp of the event that started the run
    std::chrono::milliseconds runTook; // from that event to the run's end
    std::uint32_t laterStamp;          // an event dispatched after the run
    bool dropped;
};

void PrintTo(const FenceCase& c, std::ostream* os) {
    *os << c.name;
}

class InputFenceCases : public ::testing::TestWithParam<FenceCase> {};

TEST_P(InputFenceCases, DropsWhatWasStampedBeforeTheEnd) {
    const FenceCase& c = GetParam();
    InputFence fence;
    const auto start = InputFence::Clock::now();
    fence.Seen(c.seenStamp, start);
    fence.Close(start + c.runTook);
    EXPECT_EQ(fence.Drops(c.laterStamp), c.dropped);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Stamps, InputFenceCases,
    ::testing::Values(FenceCase{"during", 1000, 3000ms, 2500, true},
                      FenceCase{"at the end", 1000, 3000ms, 4000, true},
                      FenceCase{"after", 1000, 3000ms, 4001, false},
                      FenceCase{"before the run", 1000, 3000ms, 900, true},
                      // The window system's clock passes 2^32 milliseconds during the run.
                      FenceCase{"during, across the wrap", 0xFFFFF000u, 8000ms, 0x00000500u, true},
                      FenceCase{"after, across the wrap", 0xFFFFF000u, 8000ms, 0x00001000u, false},
                      // An event without a stamp cannot be told apart and goes through.
                      FenceCase{"unstamped", 1000, 3000ms, 0, false}),
    [](const auto& info) {
        std::string name = info.param.name;
        for (char& ch : name) if (ch == ' ' || ch == ',') ch = '_';
        return name;
    });
// clang-format on

TEST(InputFence, FirstLaterEventOpensItForGood) {
    // Once input after the run has come, an older stamp (another device's clock lagging) is let through.
    InputFence fence;
    const auto start = InputFence::Clock::now();
    fence.Seen(1000, start);
    fence.Close(start + 100ms);
    EXPECT_TRUE(fence.Drops(1050));
    EXPECT_FALSE(fence.Drops(1200));
    EXPECT_FALSE(fence.Drops(1050));
}

TEST(InputFence, ClosedBeforeAnyEventDropsNothing) {
    InputFence fence;
    fence.Close(InputFence::Clock::now());
    EXPECT_FALSE(fence.Drops(1));
}

} // namespace
