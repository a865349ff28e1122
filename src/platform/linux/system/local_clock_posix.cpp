#include "platform/linux/system/local_clock_posix.h"

#include <time.h>

namespace tarvik::platform {

LocalTime LinuxLocalClock::now() {
    timespec instant{};
    ::clock_gettime(CLOCK_REALTIME, &instant);
    // localtime_r() may keep using the zone it found first; tzset() makes it look again.
    ::tzset();
    tm local{};
    ::localtime_r(&instant.tv_sec, &local);
    return LocalTime{
        .year = local.tm_year + 1900,
        .month = local.tm_mon + 1,
        .day = local.tm_mday,
        .hour = local.tm_hour,
        .minute = local.tm_min,
        .second = local.tm_sec,
        .microsecond = static_cast<int>(instant.tv_nsec / 1000),
    };
}

}  // namespace tarvik::platform
