// Any bytes as a hotkey string, and the same bytes as a sequence of key events for the recorder.
//
// A string parses or is refused, never anything worse; its written form parses to the same keys and is
// written the same again; the control loop's key test agrees with the grammar. Every hotkey the recorder
// gives is in the written form, names the keys pressed during its combination (modifiers by their
// either-side names first, in their fixed order, then the other keys in the order they were first pressed)
// and passes the key test while exactly those keys are held.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "mute/chord.h"
#include "mute/control_loop.h"
#include "mute/hotkey.h"
#include "mute/hotkey_recorder.h"
#include "mute/modifier_keys.h"
#include "platform/fake/fake_keyboard_state.h"

using tarvik::fuzz::require;

namespace {

using tarvik::Chord;
using tarvik::PhysicalKey;

// The control loop's key test of `hotkey` as the toggle hotkey of the settings, over a keyboard holding
// `held`: true, false, or nothing when the settings' reading refused the hotkey.
std::optional<bool> key_test(const std::string& hotkey, const std::set<PhysicalKey>& held) {
    const tarvik::LoopSettings settings = tarvik::read_loop_settings({{"hotkey", hotkey}});
    if (!settings.hotkey.chord) {
        return std::nullopt;
    }
    tarvik::fake::FakeKeyboardState keyboard;
    keyboard.held = held;
    const Chord& chord = *settings.hotkey.chord;
    return tarvik::chord_held(chord, keyboard.read(tarvik::keys_of(chord)));
}

void check_text(const std::string& text) {
    const auto chord = tarvik::parse_hotkey(text);
    const auto written = tarvik::normalize_hotkey(text);
    require(chord.has_value() == written.has_value(), "parsing and writing agree on what is a hotkey");
    require(key_test(text, {}).has_value() == chord.has_value(),
            "the key test refuses exactly what fails to parse");
    if (!chord) return;

    require(!chord->empty(), "a parsed hotkey names at least one key");
    require(tarvik::parse_hotkey(*written) == chord, "the written form names the same keys");
    require(tarvik::normalize_hotkey(*written) == written, "the written form is written the same again");

    std::set<PhysicalKey> one_of_each;
    for (const auto& alternatives : *chord) {
        require(!alternatives.empty(), "every element names a key");
        one_of_each.insert(alternatives.back());
    }
    require(key_test(text, one_of_each) == true, "held when one key of every element is held");
    require(key_test(text, {}) == false, "not held when nothing is held");
}

// The chord a combination must give: what the recorder promises, from the keys pressed in it.
Chord expected_chord(const std::set<PhysicalKey>& modifiers_pressed, const std::vector<PhysicalKey>& others) {
    Chord chord;
    for (const auto& modifier : tarvik::MODIFIER_KEYS) {
        if (modifiers_pressed.contains(modifier.left) || modifiers_pressed.contains(modifier.right)) {
            chord.push_back({modifier.left, modifier.right});
        }
    }
    for (const PhysicalKey key : others) chord.push_back({key});
    return chord;
}

bool is_modifier(PhysicalKey key) {
    for (const auto& modifier : tarvik::MODIFIER_KEYS) {
        if (key == modifier.left || key == modifier.right) return true;
    }
    return false;
}

// Each byte is one event: its low bit says down or up, the rest picks the key.
void check_recording(const std::uint8_t* data, std::size_t size) {
    tarvik::HotkeyRecorder recorder;
    std::set<PhysicalKey> held;  // pressed since the recording began and not yet released
    std::set<PhysicalKey> modifiers_pressed;
    std::set<PhysicalKey> pressed;
    std::vector<PhysicalKey> others;
    for (std::size_t i = 0; i < size; ++i) {
        const bool is_down = (data[i] & 1u) != 0;
        const auto key = static_cast<PhysicalKey>((data[i] >> 1u) % tarvik::PHYSICAL_KEY_COUNT);
        const bool completes = !is_down && held.size() == 1 && held.contains(key);
        if (is_down) {
            held.insert(key);
            pressed.insert(key);
            if (is_modifier(key)) {
                modifiers_pressed.insert(key);
            } else if (std::find(others.begin(), others.end(), key) == others.end()) {
                others.push_back(key);
            }
        } else {
            held.erase(key);
        }

        const auto hotkey = recorder.key_event(key, is_down);
        require(hotkey.has_value() == completes, "a hotkey comes exactly when the last held key is released");
        if (!hotkey) continue;

        require(tarvik::normalize_hotkey(*hotkey) == hotkey, "a recorded hotkey is in the written form");
        require(tarvik::parse_hotkey(*hotkey) == expected_chord(modifiers_pressed, others),
                "a recorded hotkey names the keys of its combination");
        require(key_test(*hotkey, pressed) == true,
                "a recorded hotkey passes the key test while its keys are held");
        modifiers_pressed.clear();
        pressed.clear();
        others.clear();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    check_text(std::string(reinterpret_cast<const char*>(data), size));
    check_recording(data, size);
    return 0;
}
