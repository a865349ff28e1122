#include "mute/typing_keys.h"

#include <algorithm>

#include "mute/hotkey.h"

namespace tarvik {
namespace {

bool is_command_modifier(PhysicalKey key) {
    switch (key) {
        case PhysicalKey::LeftCtrl:
        case PhysicalKey::RightCtrl:
        case PhysicalKey::LeftAlt:
        case PhysicalKey::LeftWindows:
        case PhysicalKey::RightWindows:
            return true;
        default:
            return false;
    }
}

}  // namespace

// The key table lists the typing keys in two runs: the letters and digits, and the keypad through the
// punctuation.
bool is_typing_key(PhysicalKey key) {
    if (key >= PhysicalKey::A && key <= PhysicalKey::Digit9) {
        return true;
    }
    if (key >= PhysicalKey::Numpad0 && key <= PhysicalKey::Grave) {
        return true;
    }
    return key == PhysicalKey::Space || key == PhysicalKey::Enter || key == PhysicalKey::Tab;
}

bool hotkey_types_text(std::string_view hotkey) {
    const auto chord = parse_hotkey(hotkey);
    if (!chord) {
        return false;
    }
    bool has_typing_key = false;
    for (const auto& element : *chord) {
        // "ctrl" stands for either Ctrl key: one command modifier among the alternatives is enough.
        if (std::any_of(element.begin(), element.end(), is_command_modifier)) {
            return false;
        }
        has_typing_key = has_typing_key || std::any_of(element.begin(), element.end(), is_typing_key);
    }
    return has_typing_key;
}

}  // namespace tarvik
