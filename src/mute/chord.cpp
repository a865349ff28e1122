/*
 * Flattens a chord into the set of keys to ask the keyboard about, and judges the snapshot that
 * comes back.
 */
#include "mute/chord.h"

#include <algorithm>

namespace tarvik {

KeySet keys_of(const Chord& chord) {
    KeySet keys;
    for (const auto& alternatives : chord) {
        for (const PhysicalKey key : alternatives) {
            keys.set(key_index(key));
        }
    }
    return keys;
}

bool chord_held(const Chord& chord, const KeySnapshot& snapshot) {
    const auto present = [&snapshot](PhysicalKey key) { return snapshot.present.test(key_index(key)); };
    const auto held = [&snapshot](PhysicalKey key) { return snapshot.held.test(key_index(key)); };
    // This pass ends before any held test, so the throw does not depend on what is pressed. One
    // present alternative is enough: a keyboard with only the left ctrl still resolves "ctrl". An
    // element without alternatives passes here but is never held, since any_of over nothing is
    // false.
    for (const auto& alternatives : chord) {
        if (!alternatives.empty() && std::none_of(alternatives.begin(), alternatives.end(), present)) {
            // Short on purpose: the text may be built in every cycle of the control loop.
            throw UnresolvableKey("a key of the hotkey is not on this keyboard");
        }
    }
    return !chord.empty() &&
           std::all_of(chord.begin(), chord.end(), [&](const KeyAlternatives& alternatives) {
               return std::any_of(alternatives.begin(), alternatives.end(), held);
           });
}

}  // namespace tarvik
