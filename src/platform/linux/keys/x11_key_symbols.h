#pragma once

#include <vector>

#include "mute/keys.h"

namespace tarvik::platform {

// The X keysyms that stand for a physical key, most usual first. The key is found on the keyboard through the
// first of them that the current keymap has; later ones cover layouts that give the key another meaning
// (the right Alt key as AltGr, the keypad with Num Lock off). None for the mouse buttons.
std::vector<unsigned long> x11_key_symbols(PhysicalKey key);

}  // namespace tarvik::platform
