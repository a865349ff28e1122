#include "ui/hotkey_path_text.h"

namespace tarvik::ui {

std::string fallback_reason_text(const platform::HotkeyFallback& fallback) {
    using platform::FallbackReason;
    switch (fallback.reason) {
        case FallbackReason::NoSessionBus:
            return "no session bus";
        case FallbackReason::NoPortal:
            return "no desktop portal on the session bus";
        case FallbackReason::NoShortcutsInterface:
            return "the desktop portal has no global shortcuts";
        case FallbackReason::PortalError:
            return fallback.detail.empty() ? std::string("the desktop portal failed")
                                           : "the desktop portal failed: " + fallback.detail;
        case FallbackReason::NoSession:
            return "the desktop portal could not make a session";
        case FallbackReason::Declined:
            return "the shortcuts were declined on the desktop";
        case FallbackReason::Refused:
            return "the desktop refused the shortcuts";
        case FallbackReason::SessionClosed:
            return "the desktop closed the shortcuts' session";
        case FallbackReason::PortalGone:
            return "the desktop portal went away";
        case FallbackReason::BusGone:
            return "the session bus went away";
    }
    return {};
}

std::string hotkey_path_line(const platform::HotkeyBinding& binding) {
    switch (binding.path) {
        case platform::HotkeyPath::SystemKeyboard:
            break;
        case platform::HotkeyPath::DesktopShortcuts:
            return "Tarvik: hotkeys through the desktop's global-shortcuts portal";
        case platform::HotkeyPath::X11WindowsOnly: {
            std::string line =
                "Tarvik: hotkeys read from X11 (XWayland): they work only while an X11 window has the focus";
            if (binding.fallback) {
                line += " (";
                line += fallback_reason_text(*binding.fallback);
                line += ")";
            }
            return line;
        }
    }
    return "Tarvik: hotkeys read from X11";
}

}  // namespace tarvik::ui
