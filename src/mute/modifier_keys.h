#pragma once

#include <array>
#include <string_view>

#include "mute/keys.h"

namespace tarvik {

// The modifiers a hotkey names without a side: either key satisfies the name. Listed in the order a hotkey
// string writes them.
struct ModifierKey {
    std::string_view name;
    PhysicalKey left;
    PhysicalKey right;
};

inline constexpr std::array MODIFIER_KEYS{
    ModifierKey{"ctrl", PhysicalKey::LeftCtrl, PhysicalKey::RightCtrl},
    ModifierKey{"shift", PhysicalKey::LeftShift, PhysicalKey::RightShift},
    ModifierKey{"alt", PhysicalKey::LeftAlt, PhysicalKey::RightAlt},
    ModifierKey{"windows", PhysicalKey::LeftWindows, PhysicalKey::RightWindows},
};

}  // namespace tarvik
