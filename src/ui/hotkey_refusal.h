#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "mute/keys.h"

namespace tarvik::ui {

// The warning a save shows for a hotkey entry that names a button or key which cannot be a hotkey here
// ("mouse left", the microphone-mute key on Windows); nothing for any other entry. The entry as typed: case
// and blanks around the names do not matter.
[[nodiscard]] std::optional<std::string> hotkey_refusal(std::string_view entry,
                                                        KeySystem system = THIS_KEY_SYSTEM);

}  // namespace tarvik::ui
