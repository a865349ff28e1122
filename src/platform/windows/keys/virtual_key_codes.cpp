#include "platform/windows/keys/virtual_key_codes.h"

#include <windows.h>

#include <array>
#include <cstddef>

namespace tarvik::platform {

// Without a default case, -Wswitch (an error here) names any key added to the list and left unmapped.
int virtual_key_code(PhysicalKey key) noexcept {
    using enum PhysicalKey;
    // clang-format off
    switch (key) {
        case LeftCtrl: return VK_LCONTROL;
        case RightCtrl: return VK_RCONTROL;
        case LeftShift: return VK_LSHIFT;
        case RightShift: return VK_RSHIFT;
        case LeftAlt: return VK_LMENU;
        case RightAlt: return VK_RMENU;
        case LeftWindows: return VK_LWIN;
        case RightWindows: return VK_RWIN;
        case A: return 'A';
        case B: return 'B';
        case C: return 'C';
        case D: return 'D';
        case E: return 'E';
        case F: return 'F';
        case G: return 'G';
        case H: return 'H';
        case I: return 'I';
        case J: return 'J';
        case K: return 'K';
        case L: return 'L';
        case M: return 'M';
        case N: return 'N';
        case O: return 'O';
        case P: return 'P';
        case Q: return 'Q';
        case R: return 'R';
        case S: return 'S';
        case T: return 'T';
        case U: return 'U';
        case V: return 'V';
        case W: return 'W';
        case X_: return 'X';
        case Y: return 'Y';
        case Z: return 'Z';
        case Digit0: return '0';
        case Digit1: return '1';
        case Digit2: return '2';
        case Digit3: return '3';
        case Digit4: return '4';
        case Digit5: return '5';
        case Digit6: return '6';
        case Digit7: return '7';
        case Digit8: return '8';
        case Digit9: return '9';
        case F1: return VK_F1;
        case F2: return VK_F2;
        case F3: return VK_F3;
        case F4: return VK_F4;
        case F5: return VK_F5;
        case F6: return VK_F6;
        case F7: return VK_F7;
        case F8: return VK_F8;
        case F9: return VK_F9;
        case F10: return VK_F10;
        case F11: return VK_F11;
        case F12: return VK_F12;
        case F13: return VK_F13;
        case F14: return VK_F14;
        case F15: return VK_F15;
        case F16: return VK_F16;
        case F17: return VK_F17;
        case F18: return VK_F18;
        case F19: return VK_F19;
        case F20: return VK_F20;
        case F21: return VK_F21;
        case F22: return VK_F22;
        case F23: return VK_F23;
        case F24: return VK_F24;
        case Space: return VK_SPACE;
        case Enter: return VK_RETURN;
        case Tab: return VK_TAB;
        case Esc: return VK_ESCAPE;
        case Backspace: return VK_BACK;
        case Delete: return VK_DELETE;
        case Insert: return VK_INSERT;
        case Home: return VK_HOME;
        case End: return VK_END;
        case PageUp: return VK_PRIOR;
        case PageDown: return VK_NEXT;
        case Up: return VK_UP;
        case Down: return VK_DOWN;
        case Left: return VK_LEFT;
        case Right: return VK_RIGHT;
        case CapsLock: return VK_CAPITAL;
        case PrintScreen: return VK_SNAPSHOT;
        case Pause: return VK_PAUSE;
        case NumLock: return VK_NUMLOCK;
        case ScrollLock: return VK_SCROLL;
        case Numpad0: return VK_NUMPAD0;
        case Numpad1: return VK_NUMPAD1;
        case Numpad2: return VK_NUMPAD2;
        case Numpad3: return VK_NUMPAD3;
        case Numpad4: return VK_NUMPAD4;
        case Numpad5: return VK_NUMPAD5;
        case Numpad6: return VK_NUMPAD6;
        case Numpad7: return VK_NUMPAD7;
        case Numpad8: return VK_NUMPAD8;
        case Numpad9: return VK_NUMPAD9;
        case NumpadMultiply: return VK_MULTIPLY;
        case NumpadPlus: return VK_ADD;
        case NumpadMinus: return VK_SUBTRACT;
        case NumpadDecimal: return VK_DECIMAL;
        case NumpadDivide: return VK_DIVIDE;
        case NumpadEnter: return VK_RETURN;
        case Minus: return VK_OEM_MINUS;
        case Equals: return VK_OEM_PLUS;
        case LeftBracket: return VK_OEM_4;
        case RightBracket: return VK_OEM_6;
        case Backslash: return VK_OEM_5;
        case Semicolon: return VK_OEM_1;
        case Apostrophe: return VK_OEM_7;
        case Comma: return VK_OEM_COMMA;
        case Period: return VK_OEM_PERIOD;
        case Slash: return VK_OEM_2;
        case Grave: return VK_OEM_3;
        // No code: the keyboard's driver handles the key, and no program sees it as a key.
        case MicMute: return 0;
        // Swapped buttons change only the left and right ones' codes.
        case MouseMiddle: return VK_MBUTTON;
        case MouseBack: return VK_XBUTTON1;
        case MouseForward: return VK_XBUTTON2;
    }
    // clang-format on
    return 0;
}

namespace {

// Virtual-key codes are one byte. Enter keeps VK_RETURN for itself; the numpad Enter is told apart by its
// flag.
using KeysByCode = std::array<std::optional<PhysicalKey>, 256>;

KeysByCode invert_virtual_key_codes() {
    KeysByCode keys;
    for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
        const auto key = static_cast<PhysicalKey>(index);
        const int code = virtual_key_code(key);
        // A keyboard event never carries a mouse button's code.
        if (key != PhysicalKey::NumpadEnter && !is_mouse_button(key) && code > 0 &&
            code < static_cast<int>(keys.size())) {
            keys[static_cast<std::size_t>(code)] = key;
        }
    }
    return keys;
}

// The scan code of the right shift key; the left one has 0x2A.
constexpr unsigned RIGHT_SHIFT_SCAN_CODE = 0x36;

// On layouts with AltGr, Windows reports Right Alt as a left Ctrl it makes up followed by the Right Alt
// itself, and lets the made-up Ctrl go with it. The made-up one carries the left Ctrl's scan code with 0x200
// added, which no keyboard sends.
constexpr unsigned ALT_GR_CTRL_SCAN_CODE = 0x21D;

bool is_alt_gr_ctrl(unsigned virtual_key, unsigned scan_code) noexcept {
    return (virtual_key == VK_LCONTROL || virtual_key == VK_CONTROL) &&
           (scan_code & 0xFFFFU) == ALT_GR_CTRL_SCAN_CODE;
}

}  // namespace

std::optional<PhysicalKey> physical_key_of_hook_event(unsigned virtual_key, unsigned scan_code,
                                                      bool extended) noexcept {
    if (is_alt_gr_ctrl(virtual_key, scan_code)) {
        return std::nullopt;
    }
    switch (virtual_key) {
        case VK_RETURN:
            return extended ? PhysicalKey::NumpadEnter : PhysicalKey::Enter;
        case VK_CONTROL:
            return extended ? PhysicalKey::RightCtrl : PhysicalKey::LeftCtrl;
        case VK_MENU:
            return extended ? PhysicalKey::RightAlt : PhysicalKey::LeftAlt;
        case VK_SHIFT:
            return (scan_code & 0xFFU) == RIGHT_SHIFT_SCAN_CODE ? PhysicalKey::RightShift
                                                                : PhysicalKey::LeftShift;
        default:
            break;
    }
    static const KeysByCode keys = invert_virtual_key_codes();
    return virtual_key < keys.size() ? keys[virtual_key] : std::nullopt;
}

}  // namespace tarvik::platform
