#pragma once

#include "platform/local_clock.h"

namespace tarvik::platform {

// The wall clock in the current time zone, to the microsecond. The zone is looked up anew on every call,
// so a change of TZ or of /etc/localtime while the program runs shows in the next reading.
class LinuxLocalClock : public LocalClock {
  public:
    LocalTime now() override;
};

}  // namespace tarvik::platform
