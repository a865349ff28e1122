#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvik::platform {

// A hotkey string in the desktop's shortcut syntax, for the portal's preferred trigger: the modifiers CTRL,
// ALT, SHIFT and LOGO, then one key by its XKB keysym name, joined by "+" ("CTRL+SHIFT+m", "F1"). Nothing for
// a hotkey the syntax cannot write: an unknown name, no key but modifiers, or two keys besides the modifiers.
// The desktop then lets the user choose the keys.
[[nodiscard]] std::optional<std::string> preferred_trigger(std::string_view hotkey);

}  // namespace tarvik::platform
