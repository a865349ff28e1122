#include "mute/keys.h"

namespace tarvik {

std::string_view key_name(PhysicalKey key) {
    switch (key) {
#define TARVIK_KEY_NAME_CASE(id, name) \
    case PhysicalKey::id:              \
        return name;
        TARVIK_PHYSICAL_KEYS(TARVIK_KEY_NAME_CASE)
#undef TARVIK_KEY_NAME_CASE
    }
    return {};
}

bool is_mouse_button(PhysicalKey key) {
    return key == PhysicalKey::MouseMiddle || key == PhysicalKey::MouseBack ||
           key == PhysicalKey::MouseForward;
}

KeySet mouse_buttons_of(const KeySet& keys) {
    KeySet buttons;
    for (const PhysicalKey button : MOUSE_BUTTONS) {
        buttons.set(key_index(button));
    }
    return keys & buttons;
}

bool key_exists_on(PhysicalKey key, KeySystem system) {
    return !(system == KeySystem::Windows && key == PhysicalKey::MicMute);
}

}  // namespace tarvik
