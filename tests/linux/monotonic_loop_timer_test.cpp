#include "platform/linux/system/loop_timer_monotonic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "common/loop_timer_cycles.h"

namespace tarvik::platform {
namespace {

using namespace testing_support;

TEST(MonotonicLoopTimerTest, KeepsTwentyMillisecondsWhateverTheCycleCosts) {
    const auto counts = count_loop_cycles([] { return std::make_unique<MonotonicLoopTimer>(LOOP_PERIOD); });
    RecordProperty("cycles_on_timer", counts.on_timer);
    RecordProperty("cycles_sleeping", counts.sleeping);
    EXPECT_TRUE(beats_sleeping_loop(counts))
        << counts.on_timer << " cycles on the timer, " << counts.sleeping << " sleeping 20 ms after the work";
    // A timer that returned without waiting would also complete many cycles; this bound catches
    // it.
    EXPECT_LE(counts.on_timer, MOST_LOOP_CYCLES);
}

}  // namespace
}  // namespace tarvik::platform
