#include "platform/linux/shortcuts/portal_trigger.h"

#include <algorithm>
#include <array>
#include <utility>

#include "mute/hotkey.h"

namespace tarvik::platform {
namespace {

using K = PhysicalKey;

// The modifiers in the order they are written; each stands for its left key, its right key, or either.
struct Modifier {
    const char* name;
    K left;
    K right;
};
constexpr std::array<Modifier, 4> MODIFIERS{{
    {"CTRL", K::LeftCtrl, K::RightCtrl},
    {"ALT", K::LeftAlt, K::RightAlt},
    {"SHIFT", K::LeftShift, K::RightShift},
    {"LOGO", K::LeftWindows, K::RightWindows},
}};

std::optional<std::size_t> modifier_of(const KeyAlternatives& alternatives) {
    for (std::size_t index = 0; index < MODIFIERS.size(); ++index) {
        const Modifier& modifier = MODIFIERS[index];
        if (std::all_of(alternatives.begin(), alternatives.end(),
                        [&modifier](K key) { return key == modifier.left || key == modifier.right; })) {
            return index;
        }
    }
    return std::nullopt;
}

// The XKB keysym name of a key that is not a modifier.
std::optional<std::string> keysym_name(K key) {
    if (key >= K::A && key <= K::Z) {
        return std::string(1, static_cast<char>('a' + (static_cast<int>(key) - static_cast<int>(K::A))));
    }
    if (key >= K::Digit0 && key <= K::Digit9) {
        return std::string(1, static_cast<char>('0' + (static_cast<int>(key) - static_cast<int>(K::Digit0))));
    }
    if (key >= K::F1 && key <= K::F24) {
        // Appended, not `"F" + std::to_string(...)`: GCC 12 at -O3 takes that insert for an overlapping copy.
        std::string name = "F";
        name += std::to_string(1 + static_cast<int>(key) - static_cast<int>(K::F1));
        return name;
    }
    if (key >= K::Numpad0 && key <= K::Numpad9) {
        std::string name = "KP_";
        name += std::to_string(static_cast<int>(key) - static_cast<int>(K::Numpad0));
        return name;
    }
    static constexpr std::array<std::pair<K, const char*>, 37> NAMES{{
        {K::Space, "space"},
        {K::Enter, "Return"},
        {K::Tab, "Tab"},
        {K::Esc, "Escape"},
        {K::Backspace, "BackSpace"},
        {K::Delete, "Delete"},
        {K::Insert, "Insert"},
        {K::Home, "Home"},
        {K::End, "End"},
        {K::PageUp, "Page_Up"},
        {K::PageDown, "Page_Down"},
        {K::Up, "Up"},
        {K::Down, "Down"},
        {K::Left, "Left"},
        {K::Right, "Right"},
        {K::CapsLock, "Caps_Lock"},
        {K::PrintScreen, "Print"},
        {K::Pause, "Pause"},
        {K::NumLock, "Num_Lock"},
        {K::ScrollLock, "Scroll_Lock"},
        {K::NumpadMultiply, "KP_Multiply"},
        {K::NumpadPlus, "KP_Add"},
        {K::NumpadMinus, "KP_Subtract"},
        {K::NumpadDecimal, "KP_Decimal"},
        {K::NumpadDivide, "KP_Divide"},
        {K::NumpadEnter, "KP_Enter"},
        {K::Minus, "minus"},
        {K::Equals, "equal"},
        {K::LeftBracket, "bracketleft"},
        {K::RightBracket, "bracketright"},
        {K::Backslash, "backslash"},
        {K::Semicolon, "semicolon"},
        {K::Apostrophe, "apostrophe"},
        {K::Comma, "comma"},
        {K::Period, "period"},
        {K::Slash, "slash"},
        {K::Grave, "grave"},
    }};
    for (const auto& [named, name] : NAMES) {
        if (named == key) {
            return std::string(name);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> preferred_trigger(std::string_view hotkey) {
    const auto chord = parse_hotkey(hotkey);
    if (!chord) {
        return std::nullopt;
    }
    std::array<bool, MODIFIERS.size()> modifiers{};
    std::optional<K> key;
    for (const KeyAlternatives& alternatives : *chord) {
        const auto modifier = modifier_of(alternatives);
        if (modifier) {
            modifiers[*modifier] = true;
        } else if (alternatives.size() == 1 && !key) {
            key = alternatives.front();
        } else {
            return std::nullopt;
        }
    }
    if (!key) {
        return std::nullopt;  // modifiers alone: the syntax has a key at the end
    }
    const auto name = keysym_name(*key);
    if (!name) {
        return std::nullopt;
    }
    std::string trigger;
    for (std::size_t index = 0; index < MODIFIERS.size(); ++index) {
        if (modifiers[index]) {
            trigger += MODIFIERS[index].name;
            trigger += '+';
        }
    }
    return trigger + *name;
}

}  // namespace tarvik::platform
