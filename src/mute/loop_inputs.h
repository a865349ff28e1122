#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "mute/hotkey_key_test.h"
#include "mute/loop_keyboard.h"
#include "platform/loop_events.h"

namespace tarvik {

// The control loop's devices and its key-state test over their events; lives on the loop's thread.
class LoopInputs {
  public:
    explicit LoopInputs(platform::LoopDevices devices);
    LoopInputs(const LoopInputs&) = delete;
    LoopInputs& operator=(const LoopInputs&) = delete;

    // The key-state test of one cycle (HotkeyKeyTest), and the hotkeys' parse forgotten when the settings
    // changed.
    bool is_hotkey_held(const std::string& hotkey) { return key_test_.is_held(hotkey); }
    void forget_parsed() { key_test_.forget_parsed(); }

    void begin_cycle(bool verify) { keyboard_.begin_cycle(verify); }
    // True when a key of a current hotkey is held after the cycle.
    bool end_cycle() { return keyboard_.end_cycle(); }

    platform::CaptureEndpoints& endpoints() { return *devices_.endpoints; }
    platform::LoopEvents& events() { return *devices_.events; }
    const std::string& polling_reason() const { return devices_.polling_reason; }

  private:
    platform::LoopDevices devices_;
    LoopKeyboard keyboard_;
    HotkeyKeyTest key_test_;
};

}  // namespace tarvik
