#include "platform/linux/monotonic_loop_timer.h"

#include <gtest/gtest.h>

#include <chrono>

#include "common/loop_timer_cycles.h"

namespace tarvik::platform {
namespace {

using namespace testing_support;

TEST(MonotonicLoopTimerTest, KeepsTwentyMillisecondsWhateverTheCycleCosts) {
    const auto made_at = std::chrono::steady_clock::now();
    MonotonicLoopTimer timer(LOOP_PERIOD);
    const int cycles = count_loop_cycles(timer, made_at);
    RecordProperty("cycles", cycles);
    EXPECT_GE(cycles, FEWEST_LOOP_CYCLES);
    EXPECT_LE(cycles, MOST_LOOP_CYCLES);
}

}  // namespace
}  // namespace tarvik::platform
