#include "platform/linux/monotonic_loop_timer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "common/loop_timer_cycles.h"

namespace tarvik::platform {
namespace {

using namespace testing_support;

TEST(MonotonicLoopTimerTest, KeepsTwentyMillisecondsWhateverTheCycleCosts) {
    const auto counts = count_loop_cycles([] { return std::make_unique<MonotonicLoopTimer>(LOOP_PERIOD); });
    RecordProperty("cycles", ::testing::PrintToString(counts));
    EXPECT_GE(counts.back(), FEWEST_LOOP_CYCLES) << ::testing::PrintToString(counts);
    EXPECT_LE(*std::max_element(counts.begin(), counts.end()), MOST_LOOP_CYCLES);
}

}  // namespace
}  // namespace tarvik::platform
