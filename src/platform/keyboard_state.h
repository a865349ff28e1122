#pragma once

#include <vector>

#include "mute/keys.h"

namespace tarvik::platform {

// The global keyboard: which keys are held down now, whichever window has the focus.
class KeyboardState {
  public:
    virtual ~KeyboardState() = default;

    // True when every chord element is held, an element counting as held when any of its alternatives is
    // (the left or the right ctrl key for "ctrl"). Throws std::runtime_error when a key cannot be resolved on
    // this system or the keyboard cannot be read.
    virtual bool all_held(const std::vector<KeyAlternatives>& chord) = 0;
};

}  // namespace tarvik::platform
