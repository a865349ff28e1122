/*
 * Gives the local date and time, split into calendar and clock fields, through an interface each
 * platform implements.
 */
#pragma once

namespace tarvik::platform {

struct LocalTime {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
};

class LocalClock {
  public:
    virtual ~LocalClock() = default;
    virtual LocalTime now() = 0;
};

}  // namespace tarvik::platform
