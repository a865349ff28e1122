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

// Why a hotkey string that names a known button or key still cannot be a hotkey.
enum class RefusedKey {
    PrimaryMouseButton,  // "mouse left" or "mouse right": it would answer to every click
    NotOnThisSystem,     // a key that never reaches programs as a key here (key_exists_on)
};

// The reason a hotkey string is refused on `system`, the first one found; nothing for a string that is
// fine or that names something no one knows (which parse_hotkey tells).
[[nodiscard]] std::optional<RefusedKey> refused_key(std::string_view text, KeySystem system);

// The written form: canonical names, lower case, joined by "+" without blanks. Nothing when it cannot parse.
[[nodiscard]] std::optional<std::string> normalize_hotkey(std::string_view text);

}  // namespace tarvik
