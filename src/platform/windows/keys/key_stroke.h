#pragma once

#include "mute/keys.h"

namespace tarvik::platform {

// One key event: a key that went down or up.
struct KeyStroke {
    PhysicalKey key;
    bool is_down;

    bool operator==(const KeyStroke&) const = default;
};

}  // namespace tarvik::platform
