#include "platform/windows/system/local_clock_win32.h"

#include <windows.h>

#include <cstdint>

namespace tarvik::platform {

LocalTime WindowsLocalClock::now() {
    FILETIME utc{};
    ::GetSystemTimePreciseAsFileTime(&utc);
    // Uses the zone's bias in force now, daylight saving included: right for the current time.
    FILETIME local{};
    ::FileTimeToLocalFileTime(&utc, &local);
    SYSTEMTIME fields{};
    ::FileTimeToSystemTime(&local, &fields);

    const std::uint64_t ticks = (std::uint64_t{local.dwHighDateTime} << 32) | local.dwLowDateTime;  // 100 ns
    return LocalTime{
        .year = fields.wYear,
        .month = fields.wMonth,
        .day = fields.wDay,
        .hour = fields.wHour,
        .minute = fields.wMinute,
        .second = fields.wSecond,
        .microsecond = static_cast<int>((ticks / 10) % 1000000),
    };
}

}  // namespace tarvik::platform
