#include "platform/linux/keys/x11_key_symbols.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace tarvik::platform {

std::vector<unsigned long> x11_key_symbols(PhysicalKey key) {
    using K = PhysicalKey;
    // Letters and digits: the keysyms are contiguous.
    if (key >= K::A && key <= K::Z) {
        return {XK_a + static_cast<unsigned long>(static_cast<int>(key) - static_cast<int>(K::A))};
    }
    if (key >= K::Digit0 && key <= K::Digit9) {
        return {XK_0 + static_cast<unsigned long>(static_cast<int>(key) - static_cast<int>(K::Digit0))};
    }
    if (key >= K::F1 && key <= K::F24) {
        return {XK_F1 + static_cast<unsigned long>(static_cast<int>(key) - static_cast<int>(K::F1))};
    }
    switch (key) {
        case K::LeftCtrl:
            return {XK_Control_L};
        case K::RightCtrl:
            return {XK_Control_R};
        case K::LeftShift:
            return {XK_Shift_L};
        case K::RightShift:
            return {XK_Shift_R};
        case K::LeftAlt:
            return {XK_Alt_L, XK_Meta_L};
        case K::RightAlt:
            return {XK_Alt_R, XK_ISO_Level3_Shift, XK_Meta_R};
        case K::LeftWindows:
            return {XK_Super_L};
        case K::RightWindows:
            return {XK_Super_R};
        case K::Space:
            return {XK_space};
        case K::Enter:
            return {XK_Return};
        case K::Tab:
            return {XK_Tab, XK_ISO_Left_Tab};
        case K::Esc:
            return {XK_Escape};
        case K::Backspace:
            return {XK_BackSpace};
        case K::Delete:
            return {XK_Delete};
        case K::Insert:
            return {XK_Insert};
        case K::Home:
            return {XK_Home};
        case K::End:
            return {XK_End};
        case K::PageUp:
            return {XK_Prior};
        case K::PageDown:
            return {XK_Next};
        case K::Up:
            return {XK_Up};
        case K::Down:
            return {XK_Down};
        case K::Left:
            return {XK_Left};
        case K::Right:
            return {XK_Right};
        case K::CapsLock:
            return {XK_Caps_Lock};
        case K::PrintScreen:
            return {XK_Print, XK_Sys_Req};
        case K::Pause:
            return {XK_Pause, XK_Break};
        case K::NumLock:
            return {XK_Num_Lock};
        case K::ScrollLock:
            return {XK_Scroll_Lock};
        case K::Numpad0:
            return {XK_KP_0, XK_KP_Insert};
        case K::Numpad1:
            return {XK_KP_1, XK_KP_End};
        case K::Numpad2:
            return {XK_KP_2, XK_KP_Down};
        case K::Numpad3:
            return {XK_KP_3, XK_KP_Next};
        case K::Numpad4:
            return {XK_KP_4, XK_KP_Left};
        case K::Numpad5:
            return {XK_KP_5, XK_KP_Begin};
        case K::Numpad6:
            return {XK_KP_6, XK_KP_Right};
        case K::Numpad7:
            return {XK_KP_7, XK_KP_Home};
        case K::Numpad8:
            return {XK_KP_8, XK_KP_Up};
        case K::Numpad9:
            return {XK_KP_9, XK_KP_Prior};
        case K::NumpadMultiply:
            return {XK_KP_Multiply};
        case K::NumpadPlus:
            return {XK_KP_Add};
        case K::NumpadMinus:
            return {XK_KP_Subtract};
        case K::NumpadDecimal:
            return {XK_KP_Decimal, XK_KP_Delete, XK_KP_Separator};
        case K::NumpadDivide:
            return {XK_KP_Divide};
        case K::NumpadEnter:
            return {XK_KP_Enter};
        case K::Minus:
            return {XK_minus};
        case K::Equals:
            return {XK_equal};
        case K::LeftBracket:
            return {XK_bracketleft};
        case K::RightBracket:
            return {XK_bracketright};
        case K::Backslash:
            return {XK_backslash};
        case K::Semicolon:
            return {XK_semicolon};
        case K::Apostrophe:
            return {XK_apostrophe};
        case K::Comma:
            return {XK_comma};
        case K::Period:
            return {XK_period};
        case K::Slash:
            return {XK_slash};
        case K::Grave:
            return {XK_grave};
        case K::MicMute:
            // Where the keymap has no such key the microphone-mute key arrives as F20, which names itself.
            return {XF86XK_AudioMicMute};
        default:
            return {};
    }
}

}  // namespace tarvik::platform
