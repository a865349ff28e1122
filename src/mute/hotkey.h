#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mute/keys.h"

namespace tarvik {

// Parses a hotkey string: key names joined by "+", matched case-insensitively, blanks around each name
// ignored. "ctrl", "shift", "alt" and "windows" are satisfied by the left or the right key. Nothing for a
// string with an unknown or empty name (the empty string included).
[[nodiscard]] std::optional<std::vector<KeyAlternatives>> parse_hotkey(std::string_view text);

// The written form: canonical names, lower case, joined by "+" without blanks. Nothing when it cannot parse.
[[nodiscard]] std::optional<std::string> normalize_hotkey(std::string_view text);

}  // namespace tarvik
