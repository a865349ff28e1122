#pragma once

#include "platform/keyboard_state.h"
#include "platform/loop_events.h"

namespace tarvik {

// The keyboard as one cycle of the control loop sees it through the loop's events. Each key is asked of the
// events once per cycle, so the two hotkey tests of a cycle agree about a tap even when they share a key; the
// keys the cycle asked about are what the events watch until the next cycle.
class LoopKeyboard final : public platform::KeyboardState {
  public:
    explicit LoopKeyboard(platform::LoopEvents& events) : events_(events) {}

    // `verify`: the cycle runs on the verify deadline and corrects the held keys from the system's state.
    void begin_cycle(bool verify);

    KeySnapshot read(const KeySet& keys) override;

    // Watches the keys this cycle asked about; true when one of them is held, so that the loop verifies.
    bool end_cycle();

  private:
    platform::LoopEvents& events_;
    bool verify_ = false;
    KeySet asked_;
    KeySnapshot seen_;
};

}  // namespace tarvik
