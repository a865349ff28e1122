#pragma once

#include "platform/beeper.h"

namespace tarvik::platform {

// The system's Beep, which plays the tone and returns when it is over.
class WindowsBeeper final : public Beeper {
  public:
    void beep(int frequency_hz, int duration_ms) override;
};

}  // namespace tarvik::platform
