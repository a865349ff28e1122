#include "mute/hotkey.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "common/ascii_text.h"
#include "mute/modifier_keys.h"

namespace tarvik {
namespace {

// Other spellings people type by hand, read but never written.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> ALIASES{{
    {"control", "ctrl"},
    {"win", "windows"},
    {"escape", "esc"},
    {"return", "enter"},
    {"del", "delete"},
    {"ins", "insert"},
    {"pgup", "page up"},
    {"pgdn", "page down"},
    {"prtsc", "print screen"},
}};

// Names that are understood only to be refused.
constexpr std::array<std::string_view, 2> PRIMARY_MOUSE_BUTTONS{"mouse left", "mouse right"};

// Built from the same list as the enum, so a key added there can be parsed without a change here.
constexpr std::array ALL_KEYS{
#define TARVIK_KEY_ENTRY(id, name) PhysicalKey::id,
    TARVIK_PHYSICAL_KEYS(TARVIK_KEY_ENTRY)
#undef TARVIK_KEY_ENTRY
};

std::optional<KeyAlternatives> resolve_name(std::string_view name) {
    // An alias only replaces the name and the search goes on: "control" becomes "ctrl", which then
    // yields both ctrl keys.
    for (const auto& [alias, canonical] : ALIASES) {
        if (name == alias) {
            name = canonical;
            break;
        }
    }
    for (const auto& group : MODIFIER_KEYS) {
        if (name == group.name) {
            return KeyAlternatives{group.left, group.right};
        }
    }
    for (const auto key : ALL_KEYS) {
        if (name == key_name(key)) {
            return KeyAlternatives{key};
        }
    }
    return std::nullopt;
}

std::string_view written_name(const KeyAlternatives& alternatives) {
    for (const auto& group : MODIFIER_KEYS) {
        // The order matters: resolve_name() puts left before right. A lone left ctrl does not
        // match and keeps its own name, "left ctrl".
        if (alternatives == KeyAlternatives{group.left, group.right}) {
            return group.name;
        }
    }
    return key_name(alternatives.front());
}

}  // namespace

std::optional<std::vector<KeyAlternatives>> parse_hotkey(std::string_view text) {
    const std::string lowered = lower_ascii(text);
    std::vector<KeyAlternatives> chord;
    std::string_view rest = lowered;
    while (true) {
        const auto plus = rest.find('+');
        // A hotkey is one line: blanks may stand around its names, a line break may not.
        const auto name = trim_ascii_blanks(rest.substr(0, plus));
        auto key = resolve_name(name);
        if (!key) {
            return std::nullopt;
        }
        chord.push_back(std::move(*key));
        if (plus == std::string_view::npos) {
            return chord;
        }
        rest.remove_prefix(plus + 1);
    }
}

std::optional<RefusedKey> refused_key(std::string_view text, KeySystem system) {
    const std::string lowered = lower_ascii(text);
    std::string_view rest = lowered;
    while (true) {
        const auto plus = rest.find('+');
        const auto name = trim_ascii_blanks(rest.substr(0, plus));
        if (std::find(PRIMARY_MOUSE_BUTTONS.begin(), PRIMARY_MOUSE_BUTTONS.end(), name) !=
            PRIMARY_MOUSE_BUTTONS.end()) {
            return RefusedKey::PrimaryMouseButton;
        }
        if (const auto key = resolve_name(name)) {
            for (const PhysicalKey alternative : *key) {
                if (!key_exists_on(alternative, system)) {
                    return RefusedKey::NotOnThisSystem;
                }
            }
        }
        if (plus == std::string_view::npos) {
            return std::nullopt;
        }
        rest.remove_prefix(plus + 1);
    }
}

// For example, " Control + PgUp" becomes "ctrl+page up".
std::optional<std::string> normalize_hotkey(std::string_view text) {
    const auto chord = parse_hotkey(text);
    if (!chord) {
        return std::nullopt;
    }
    std::string written;
    for (const auto& alternatives : *chord) {
        if (!written.empty()) {
            written += '+';
        }
        written += written_name(alternatives);
    }
    return written;
}

}  // namespace tarvik
