#pragma once

#include <optional>
#include <string>
#include <vector>

#include "mute/keys.h"
#include "platform/key_event_source.h"

namespace tarvik {

// Turns the key-down and key-up events of one recording into a hotkey string in the grammar of
// mute/hotkey.h. The combination is every key pressed while at least one key was down; it is complete when
// every key has been released. Modifiers are written first, in the order ctrl, shift, alt, windows, by
// their either-side names; the other keys follow in the order they were first pressed. Key-ups of keys that
// were down before the recording began, and repeated key-downs (auto-repeat, doubled modifier events), change
// nothing.
class HotkeyRecorder {
  public:
    // Feeds one event; returns the hotkey string once the combination is complete, and nothing before.
    [[nodiscard]] std::optional<std::string> key_event(PhysicalKey key, bool is_down);

  private:
    KeySet held_;
    KeySet modifiers_;
    std::vector<PhysicalKey> others_;
};

// Records one combination from the keyboard's events: blocks until it is complete and returns it. Throws
// std::runtime_error when the events cannot be read or end first.
std::string record_hotkey(platform::KeyEventSource& source);

}  // namespace tarvik
