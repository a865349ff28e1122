#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "common/loop_timer_cycles.h"
#include "platform/windows/waitable_loop_timer.h"

namespace tarvik::platform {
namespace {

using namespace testing_support;

class WaitableLoopTimerTest : public ::testing::TestWithParam<TimerPrecision> {};

// Both ways the timer can be made keep the period; the raised tick is the one older systems fall back to.
TEST_P(WaitableLoopTimerTest, KeepsTwentyMillisecondsWhateverTheCycleCosts) {
    const auto made_at = std::chrono::steady_clock::now();
    WaitableLoopTimer timer(LOOP_PERIOD, GetParam());
    if (GetParam() == TimerPrecision::RaisedTickTimer) {
        EXPECT_EQ(timer.precision(), TimerPrecision::RaisedTickTimer);
    }
    const int cycles = count_loop_cycles(timer, made_at);
    RecordProperty("cycles", cycles);
    RecordProperty("high_resolution_timer", timer.precision() == TimerPrecision::HighResolutionTimer);
    EXPECT_GE(cycles, FEWEST_LOOP_CYCLES);
    EXPECT_LE(cycles, MOST_LOOP_CYCLES);
}

INSTANTIATE_TEST_SUITE_P(Precisions, WaitableLoopTimerTest,
                         ::testing::Values(TimerPrecision::HighResolutionTimer,
                                           TimerPrecision::RaisedTickTimer),
                         [](const ::testing::TestParamInfo<TimerPrecision>& info) {
                             return std::string(info.param == TimerPrecision::HighResolutionTimer
                                                    ? "HighResolutionTimer"
                                                    : "RaisedTickTimer");
                         });

}  // namespace
}  // namespace tarvik::platform
