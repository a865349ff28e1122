#include "common/periodic_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tarvik {
namespace {

using namespace std::chrono_literals;

struct Wait {
    std::chrono::milliseconds begins_at;
    std::chrono::milliseconds wakes_at;
};

struct ScheduleCase {
    std::string name;
    std::vector<Wait> waits;
};

void PrintTo(const ScheduleCase& c, std::ostream* out) {
    *out << c.name;
}

class PeriodicScheduleTest : public ::testing::TestWithParam<ScheduleCase> {};

// A 20 ms schedule made at 1000 ms; each row is one wait, in order.
TEST_P(PeriodicScheduleTest, WakesOnTheAbsoluteDeadlines) {
    PeriodicSchedule schedule(20ms, 1000ms);
    for (const auto& wait : GetParam().waits) {
        EXPECT_EQ(schedule.next_wake(wait.begins_at), wait.wakes_at)
            << "wait beginning at " << wait.begins_at.count() << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeriodicScheduleTest,
    ::testing::Values(
        // The cycle's own time is absorbed, however long, as long as it fits in the period.
        ScheduleCase{"CycleCostDoesNotStretchThePeriod",
                     {{1000ms, 1020ms}, {1021ms, 1040ms}, {1059ms, 1060ms}, {1061ms, 1080ms}}},
        // A wake that came late shortens the next wait instead of shifting every later deadline.
        ScheduleCase{"LateWakesDoNotAddUp", {{1005ms, 1020ms}, {1027ms, 1040ms}, {1046ms, 1060ms}}},
        ScheduleCase{"AWaitBeginningOnItsDeadlineWakesAtOnce", {{1020ms, 1020ms}, {1030ms, 1040ms}}},
        // After an overrun the loop goes on at once, then keeps a full period: no burst of catch-up cycles.
        ScheduleCase{"OverrunWakesAtOnceAndReanchors",
                     {{1005ms, 1020ms}, {1095ms, 1095ms}, {1096ms, 1115ms}, {1120ms, 1135ms}}}),
    [](const ::testing::TestParamInfo<ScheduleCase>& case_info) { return case_info.param.name; });

}  // namespace
}  // namespace tarvik
