#pragma once

#include <map>
#include <optional>
#include <string>

#include "mute/chord.h"
#include "platform/keyboard_state.h"

namespace tarvik {

// The control loop's key-state test. Each hotkey string is parsed once, when the settings it comes from are
// read anew, not in every cycle; the keyboard is asked about the chord's keys only.
class HotkeyKeyTest {
  public:
    explicit HotkeyKeyTest(platform::KeyboardState& keyboard) : keyboard_(keyboard) {}

    // True when every key of `hotkey` is held now. Throws when the string names a key the grammar or this
    // keyboard does not know, or the keyboard cannot be read. `hotkey` must stay where it is until
    // forget_parsed(): the parse is remembered by its address.
    bool is_held(const std::string& hotkey);

    // Call whenever the strings passed to is_held() may have changed or moved.
    void forget_parsed() { parsed_.clear(); }

  private:
    platform::KeyboardState& keyboard_;
    std::map<const std::string*, std::optional<Chord>> parsed_;
};

}  // namespace tarvik
