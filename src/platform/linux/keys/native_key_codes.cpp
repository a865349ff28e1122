#include "platform/linux/keys/native_key_codes.h"

#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <utility>

#include "platform/linux/keys/x11_key_symbols.h"

namespace tarvik::platform {
namespace {

using K = PhysicalKey;

// XKB numbers its key codes from 8: the kernel's evdev code plus 8, on X11 and on Wayland.
constexpr std::uint32_t XKB_KEY_CODE_OFFSET = 8;

// Each key by its place on the keyboard, as the kernel numbers it.
constexpr std::pair<std::uint32_t, PhysicalKey> EVDEV_KEYS[] = {
    {KEY_LEFTCTRL, K::LeftCtrl},
    {KEY_RIGHTCTRL, K::RightCtrl},
    {KEY_LEFTSHIFT, K::LeftShift},
    {KEY_RIGHTSHIFT, K::RightShift},
    {KEY_LEFTALT, K::LeftAlt},
    {KEY_RIGHTALT, K::RightAlt},
    {KEY_LEFTMETA, K::LeftWindows},
    {KEY_RIGHTMETA, K::RightWindows},
    {KEY_A, K::A},
    {KEY_B, K::B},
    {KEY_C, K::C},
    {KEY_D, K::D},
    {KEY_E, K::E},
    {KEY_F, K::F},
    {KEY_G, K::G},
    {KEY_H, K::H},
    {KEY_I, K::I},
    {KEY_J, K::J},
    {KEY_K, K::K},
    {KEY_L, K::L},
    {KEY_M, K::M},
    {KEY_N, K::N},
    {KEY_O, K::O},
    {KEY_P, K::P},
    {KEY_Q, K::Q},
    {KEY_R, K::R},
    {KEY_S, K::S},
    {KEY_T, K::T},
    {KEY_U, K::U},
    {KEY_V, K::V},
    {KEY_W, K::W},
    {KEY_Y, K::Y},
    {KEY_Z, K::Z},
    {KEY_X, K::X_},
    {KEY_0, K::Digit0},
    {KEY_1, K::Digit1},
    {KEY_2, K::Digit2},
    {KEY_3, K::Digit3},
    {KEY_4, K::Digit4},
    {KEY_5, K::Digit5},
    {KEY_6, K::Digit6},
    {KEY_7, K::Digit7},
    {KEY_8, K::Digit8},
    {KEY_9, K::Digit9},
    {KEY_F1, K::F1},
    {KEY_F2, K::F2},
    {KEY_F3, K::F3},
    {KEY_F4, K::F4},
    {KEY_F5, K::F5},
    {KEY_F6, K::F6},
    {KEY_F7, K::F7},
    {KEY_F8, K::F8},
    {KEY_F9, K::F9},
    {KEY_F10, K::F10},
    {KEY_F11, K::F11},
    {KEY_F12, K::F12},
    {KEY_F13, K::F13},
    {KEY_F14, K::F14},
    {KEY_F15, K::F15},
    {KEY_F16, K::F16},
    {KEY_F17, K::F17},
    {KEY_F18, K::F18},
    {KEY_F19, K::F19},
    {KEY_F20, K::F20},
    {KEY_F21, K::F21},
    {KEY_F22, K::F22},
    {KEY_F23, K::F23},
    {KEY_F24, K::F24},
    {KEY_SPACE, K::Space},
    {KEY_ENTER, K::Enter},
    {KEY_TAB, K::Tab},
    {KEY_ESC, K::Esc},
    {KEY_BACKSPACE, K::Backspace},
    {KEY_DELETE, K::Delete},
    {KEY_INSERT, K::Insert},
    {KEY_HOME, K::Home},
    {KEY_END, K::End},
    {KEY_PAGEUP, K::PageUp},
    {KEY_PAGEDOWN, K::PageDown},
    {KEY_UP, K::Up},
    {KEY_DOWN, K::Down},
    {KEY_LEFT, K::Left},
    {KEY_RIGHT, K::Right},
    {KEY_CAPSLOCK, K::CapsLock},
    {KEY_SYSRQ, K::PrintScreen},
    {KEY_PAUSE, K::Pause},
    {KEY_NUMLOCK, K::NumLock},
    {KEY_SCROLLLOCK, K::ScrollLock},
    {KEY_KP0, K::Numpad0},
    {KEY_KP1, K::Numpad1},
    {KEY_KP2, K::Numpad2},
    {KEY_KP3, K::Numpad3},
    {KEY_KP4, K::Numpad4},
    {KEY_KP5, K::Numpad5},
    {KEY_KP6, K::Numpad6},
    {KEY_KP7, K::Numpad7},
    {KEY_KP8, K::Numpad8},
    {KEY_KP9, K::Numpad9},
    {KEY_KPASTERISK, K::NumpadMultiply},
    {KEY_KPPLUS, K::NumpadPlus},
    {KEY_KPMINUS, K::NumpadMinus},
    {KEY_KPDOT, K::NumpadDecimal},
    {KEY_KPSLASH, K::NumpadDivide},
    {KEY_KPENTER, K::NumpadEnter},
    {KEY_MINUS, K::Minus},
    {KEY_EQUAL, K::Equals},
    {KEY_LEFTBRACE, K::LeftBracket},
    {KEY_RIGHTBRACE, K::RightBracket},
    {KEY_BACKSLASH, K::Backslash},
    {KEY_SEMICOLON, K::Semicolon},
    {KEY_APOSTROPHE, K::Apostrophe},
    {KEY_COMMA, K::Comma},
    {KEY_DOT, K::Period},
    {KEY_SLASH, K::Slash},
    {KEY_GRAVE, K::Grave},
    {KEY_MICMUTE, K::MicMute},
};

std::optional<PhysicalKey> key_of_keysym(std::uint32_t keysym) {
    // A letter typed with Shift or Caps Lock arrives as its capital.
    if (keysym >= XK_A && keysym <= XK_Z) {
        keysym += XK_a - XK_A;
    }
    for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
        const auto key = static_cast<PhysicalKey>(index);
        const auto symbols = x11_key_symbols(key);
        if (std::find(symbols.begin(), symbols.end(), keysym) != symbols.end()) {
            return key;
        }
    }
    return std::nullopt;
}

std::optional<PhysicalKey> key_of_code(std::uint32_t key_code) {
    if (key_code < XKB_KEY_CODE_OFFSET) {
        return std::nullopt;
    }
    const std::uint32_t evdev = key_code - XKB_KEY_CODE_OFFSET;
    for (const auto& [code, key] : EVDEV_KEYS) {
        if (code == evdev) {
            return key;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<PhysicalKey> physical_key_from_native(std::uint32_t key_code, std::uint32_t keysym) {
    if (keysym != 0) {
        if (const auto key = key_of_keysym(keysym)) {
            return key;
        }
    }
    return key_of_code(key_code);
}

}  // namespace tarvik::platform
