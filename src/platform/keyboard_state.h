#pragma once

#include "mute/keys.h"

namespace tarvik::platform {

// The global keyboard: which keys are held down now, whichever window has the focus. Chords are matched in
// the core (mute/chord.h); the platform only reports the physical keys.
class KeyboardState {
  public:
    virtual ~KeyboardState() = default;

    // The state of the keys in `keys`: held now, and present on this keyboard layout. Keys outside `keys` may
    // be left out. Throws std::runtime_error when the keyboard cannot be read at all.
    virtual KeySnapshot read(const KeySet& keys) = 0;
};

}  // namespace tarvik::platform
