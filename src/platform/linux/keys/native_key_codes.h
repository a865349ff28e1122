#pragma once

#include <cstdint>
#include <optional>

#include "mute/keys.h"

namespace tarvik::platform {

// The physical key behind a key event as the window system reports it, on X11 and on Wayland alike: its
// XKB key code (the kernel's evdev code plus 8) and the keysym the current layout gives it. The keysym is
// tried first, so a key is named as the layout labels it, as the key-state test finds it; a keysym that
// names no key of ours (a shifted symbol such as "exclam", a dead key) falls back to the key code's place on
// a standard keyboard. Nothing when neither is known.
[[nodiscard]] std::optional<PhysicalKey> physical_key_from_native(std::uint32_t key_code,
                                                                  std::uint32_t keysym);

}  // namespace tarvik::platform
