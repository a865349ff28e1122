#pragma once

#include <string>

#include "mute/chord.h"
#include "mute/loop_keyboard.h"
#include "platform/loop_events.h"

namespace tarvik {

// The control loop's devices and its key-state test over their events; lives on the loop's thread.
class LoopInputs {
  public:
    explicit LoopInputs(platform::LoopDevices devices);
    LoopInputs(const LoopInputs&) = delete;
    LoopInputs& operator=(const LoopInputs&) = delete;

    // The key-state test of one cycle: true when every element of the chord is held now. The keyboard is
    // asked about the chord's keys only. Throws UnresolvableKey when this keyboard lacks an element's every
    // key, and std::runtime_error when it cannot be read.
    bool is_held(const Chord& chord);

    void begin_cycle(bool verify) { keyboard_.begin_cycle(verify); }
    // True when a key of a current hotkey is held after the cycle.
    bool end_cycle() { return keyboard_.end_cycle(); }

    platform::CaptureEndpoints& endpoints() { return *devices_.endpoints; }
    platform::LoopEvents& events() { return *devices_.events; }
    // Null where the system gives no session notices.
    platform::SessionNotices* session() { return devices_.session.get(); }
    const std::string& polling_reason() const { return devices_.polling_reason; }

  private:
    platform::LoopDevices devices_;
    LoopKeyboard keyboard_;
};

}  // namespace tarvik
