#pragma once

#include <chrono>

#include "platform/local_clock.h"

namespace tarvik::testing_support {

// Microseconds since the epoch of a local time read in a zone `offset` east of UTC.
inline std::chrono::microseconds since_epoch(const platform::LocalTime& t, std::chrono::minutes offset) {
    using namespace std::chrono;
    const sys_days day = year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)},
                                        std::chrono::day{static_cast<unsigned>(t.day)}};
    return duration_cast<microseconds>(day.time_since_epoch()) + hours{t.hour} + minutes{t.minute} +
           seconds{t.second} + microseconds{t.microsecond} - offset;
}

}  // namespace tarvik::testing_support
