#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "common/loop_timer_cycles.h"
#include "platform/windows/waitable_loop_timer.h"

namespace tarvik::platform {
namespace {

using namespace testing_support;

class WaitableLoopTimerTest : public ::testing::TestWithParam<TimerPrecision> {};

// Both ways the timer can be made keep the period; the raised tick is the one older systems fall back to.
TEST_P(WaitableLoopTimerTest, KeepsTwentyMillisecondsWhateverTheCycleCosts) {
    bool high_resolution = false;
    const auto counts = count_loop_cycles([&] {
        auto timer = std::make_unique<WaitableLoopTimer>(LOOP_PERIOD, GetParam());
        high_resolution = timer->precision() == TimerPrecision::HighResolutionTimer;
        return timer;
    });
    if (GetParam() == TimerPrecision::RaisedTickTimer) {
        EXPECT_FALSE(high_resolution);
    }
    RecordProperty("cycles", ::testing::PrintToString(counts));
    RecordProperty("high_resolution_timer", high_resolution);
    EXPECT_GE(counts.back(), FEWEST_LOOP_CYCLES) << ::testing::PrintToString(counts);
    EXPECT_LE(*std::max_element(counts.begin(), counts.end()), MOST_LOOP_CYCLES);
}

INSTANTIATE_TEST_SUITE_P(Precisions, WaitableLoopTimerTest,
                         ::testing::Values(TimerPrecision::HighResolutionTimer,
                                           TimerPrecision::RaisedTickTimer),
                         [](const ::testing::TestParamInfo<TimerPrecision>& precision_info) {
                             return std::string(precision_info.param == TimerPrecision::HighResolutionTimer
                                                    ? "HighResolutionTimer"
                                                    : "RaisedTickTimer");
                         });

}  // namespace
}  // namespace tarvik::platform
