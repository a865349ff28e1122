#pragma once

#include <string_view>

#include "mute/keys.h"

namespace tarvik {

// A key that puts a character into the focused application when pressed alone or with Shift: letters,
// digits, punctuation, the keypad's digits and operators, space, tab and both enter keys.
bool is_typing_key(PhysicalKey key);

// True when the hotkey types into the focused application: it holds a typing key, and no modifier that
// turns the press into a command (Ctrl, Alt, Windows). Shift alone and Right Alt alone (AltGr on many
// layouts) still type. A string that does not parse types nothing as far as anyone can tell: false.
bool hotkey_types_text(std::string_view hotkey);

}  // namespace tarvik
