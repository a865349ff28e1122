#include "mute/hotkey_key_test.h"

#include <stdexcept>

#include "mute/hotkey.h"

namespace tarvik {

bool HotkeyKeyTest::is_held(const std::string& hotkey) {
    auto found = parsed_.find(&hotkey);
    if (found == parsed_.end()) {
        found = parsed_.emplace(&hotkey, parse_hotkey(hotkey)).first;
    }
    if (!found->second) {
        // Short on purpose, whatever the length of the hotkey: it may be thrown in every cycle.
        throw std::invalid_argument("unknown key in the hotkey");
    }
    const Chord& chord = *found->second;
    return chord_held(chord, keyboard_.read(keys_of(chord)));
}

}  // namespace tarvik
