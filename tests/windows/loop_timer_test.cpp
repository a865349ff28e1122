#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <string>

#include "common/loop_timer_cycles.h"
#include "platform/windows/system/loop_timer_waitable.h"

namespace tarvik::platform {
namespace {

using namespace testing_support;

}  // namespace

// Stands outside the unnamed namespace because argument-dependent lookup searches the enum's own
// namespace and would not find it in there.
void PrintTo(TimerPrecision precision, std::ostream* out) {
    *out << (precision == TimerPrecision::HighResolutionTimer ? "HighResolutionTimer" : "RaisedTickTimer");
}

namespace {

class WaitableLoopTimerTest : public ::testing::TestWithParam<TimerPrecision> {};

// Both ways the timer can be made keep the period; the raised tick is the one older systems fall back to.
TEST_P(WaitableLoopTimerTest, KeepsTwentyMillisecondsWhateverTheCycleCosts) {
    bool high_resolution = false;
    const auto counts = count_loop_cycles([&] {
        auto timer = std::make_unique<WaitableLoopTimer>(LOOP_PERIOD, GetParam());
        // Noted here because the timer itself is handed over to count_loop_cycles().
        high_resolution = timer->precision() == TimerPrecision::HighResolutionTimer;
        return timer;
    });
    // Asking for high resolution may end in the fallback, so that case is recorded but not
    // asserted.
    if (GetParam() == TimerPrecision::RaisedTickTimer) {
        EXPECT_FALSE(high_resolution);
    }
    RecordProperty("cycles_on_timer", counts.on_timer);
    RecordProperty("cycles_sleeping", counts.sleeping);
    RecordProperty("high_resolution_timer", high_resolution);
    EXPECT_TRUE(beats_sleeping_loop(counts))
        << counts.on_timer << " cycles on the timer, " << counts.sleeping << " sleeping 20 ms after the work";
    EXPECT_LE(counts.on_timer, MOST_LOOP_CYCLES);
}

INSTANTIATE_TEST_SUITE_P(Precisions, WaitableLoopTimerTest,
                         ::testing::Values(TimerPrecision::HighResolutionTimer,
                                           TimerPrecision::RaisedTickTimer),
                         [](const ::testing::TestParamInfo<TimerPrecision>& precision_info) {
                             // Goes through PrintTo() above, which gives names that are valid in a
                             // test name.
                             return ::testing::PrintToString(precision_info.param);
                         });

}  // namespace
}  // namespace tarvik::platform
