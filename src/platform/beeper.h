#pragma once

namespace tarvik::platform {

// The feedback tone.
class Beeper {
  public:
    virtual ~Beeper() = default;

    // Sounds a tone and returns when it is over (so it is called on a thread of its own). Any thread, several
    // at once. Throws when the tone cannot be played.
    virtual void beep(int frequency_hz, int duration_ms) = 0;
};

}  // namespace tarvik::platform
