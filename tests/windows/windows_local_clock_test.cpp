#include "platform/windows/system/local_clock_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>

#include "common/local_time_math.h"

namespace tarvik::platform {
namespace {

using testing_support::since_epoch;

// The zone's offset east of UTC now, from the time zone settings rather than a conversion.
std::chrono::minutes zone_offset() {
    TIME_ZONE_INFORMATION zone{};
    LONG bias = 0;
    switch (::GetTimeZoneInformation(&zone)) {
        case TIME_ZONE_ID_DAYLIGHT:
            bias = zone.Bias + zone.DaylightBias;
            break;
        case TIME_ZONE_ID_STANDARD:
            bias = zone.Bias + zone.StandardBias;
            break;
        default:
            bias = zone.Bias;
    }
    return std::chrono::minutes{-bias};
}

// UTC now, from the same precise source (the C++ system clock may tick only every few milliseconds here).
std::chrono::microseconds utc_now() {
    FILETIME now{};
    ::GetSystemTimePreciseAsFileTime(&now);
    const long long ticks = static_cast<long long>(
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    constexpr long long unix_epoch_in_ticks = 116444736000000000LL;  // 1970-01-01 in 100 ns since 1601
    return std::chrono::microseconds{(ticks - unix_epoch_in_ticks) / 10};
}

// The clock's reading lies between two readings of UTC taken around it.
TEST(WindowsLocalClock, ReadsLocalTimeToTheMicrosecond) {
    WindowsLocalClock clock;
    const auto before = utc_now();
    const LocalTime reading = clock.now();
    const auto after = utc_now();

    EXPECT_GE(reading.microsecond, 0);
    EXPECT_LE(reading.microsecond, 999999);
    const auto read = since_epoch(reading, zone_offset());
    EXPECT_LE(before, read);
    EXPECT_LE(read, after);
}

}  // namespace
}  // namespace tarvik::platform
