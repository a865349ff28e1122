#pragma once

#include "platform/local_clock.h"

namespace tarvik::platform {

// The wall clock in the system's time zone, to the microsecond (GetLocalTime stops at milliseconds).
class WindowsLocalClock : public LocalClock {
  public:
    LocalTime now() override;
};

}  // namespace tarvik::platform
