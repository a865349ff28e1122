#pragma once

#include <stdexcept>
#include <vector>

#include "mute/keys.h"

namespace tarvik {

// A parsed hotkey: every element must be held, an element counting as held when any of its alternatives is.
using Chord = std::vector<KeyAlternatives>;

// Thrown when a chord names a key that this keyboard does not have.
class UnresolvableKey : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Every key a chord mentions, for asking the keyboard about exactly those.
KeySet keys_of(const Chord& chord);

// True when every element of the chord is held in the snapshot. A chord without elements is never held (it
// would otherwise open the microphones with nothing pressed). Throws UnresolvableKey when an element has no
// key that the keyboard has, whether or not the other elements are held.
bool chord_held(const Chord& chord, const KeySnapshot& snapshot);

}  // namespace tarvik
