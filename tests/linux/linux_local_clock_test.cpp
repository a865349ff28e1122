#include "platform/linux/system/local_clock_posix.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include "common/local_time_math.h"

namespace tarvik::platform {
namespace {

using testing_support::since_epoch;

class LinuxLocalClockTest : public testing::Test {
  protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    }
    void TearDown() override {
        if (saved_tz_) {
            ::setenv("TZ", saved_tz_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // The clock's reading lies between two readings of the system clock taken around it.
    void expect_reading_in_zone(const char* tz, std::chrono::minutes offset) {
        ::setenv("TZ", tz, 1);
        using namespace std::chrono;
        // Cut to whole microseconds like the reading; with its nanoseconds kept, `before` could
        // exceed a reading from the same microsecond.
        const auto before = duration_cast<microseconds>(system_clock::now().time_since_epoch());
        const LocalTime reading = clock_.now();
        const auto after = duration_cast<microseconds>(system_clock::now().time_since_epoch());

        EXPECT_GE(reading.microsecond, 0);
        EXPECT_LE(reading.microsecond, 999999);
        const auto read = since_epoch(reading, offset);
        EXPECT_LE(before, read) << tz;
        EXPECT_LE(read, after) << tz;
    }

    LinuxLocalClock clock_;
    std::optional<std::string> saved_tz_;
};

// The same clock object follows a change of zone between readings.
TEST_F(LinuxLocalClockTest, ReadsLocalTimeToTheMicrosecondInTheCurrentZone) {
    expect_reading_in_zone("UTC0", std::chrono::minutes{0});
    // POSIX zone strings count westward, so the sign is reversed: -5:30 means 330 minutes ahead of
    // UTC, and 12:00 UTC reads 17:30.
    expect_reading_in_zone("<+0530>-5:30", std::chrono::minutes{330});
    expect_reading_in_zone("<-03>3", std::chrono::minutes{-180});
}

}  // namespace
}  // namespace tarvik::platform
