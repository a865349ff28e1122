#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace tarvik::platform {

// How the hotkeys reach the control loop on this desktop.
enum class HotkeyPath {
    // The keyboard as a whole is read (X11, Windows): the hotkeys work whatever has the focus.
    SystemKeyboard,
    // The desktop's global-shortcuts service binds them and reports presses: they work whatever has the
    // focus, but the desktop decides the final keys, and the bound keys no longer reach applications.
    DesktopShortcuts,
    // A Wayland desktop without a usable global-shortcuts service: the keys are read through XWayland, which
    // passes them only while an X11 window has the focus.
    X11WindowsOnly,
};

// Why the desktop's global-shortcuts service is not used on a desktop that may have one. The words for the
// user are the interface's (ui/hotkey_path_text.h).
enum class FallbackReason {
    NoSessionBus,          // no session bus to find the service on
    NoPortal,              // nothing owns the desktop portal's name on the bus
    NoShortcutsInterface,  // the portal has no global-shortcuts interface (or version 0 of it)
    PortalError,           // the portal answered a call with an error; its message is the detail
    NoSession,             // the portal's backend could not make the shortcuts' session
    Declined,              // the user declined the shortcuts on the desktop
    Refused,               // the desktop refused them otherwise
    SessionClosed,         // the desktop closed the session
    PortalGone,            // the portal left the bus
    BusGone,               // the session bus went away
};

struct HotkeyFallback {
    HotkeyFallback(FallbackReason why, std::string details = {}) : reason(why), detail(std::move(details)) {}

    FallbackReason reason;
    // The service's own words, where it gave some (PortalError); empty otherwise.
    std::string detail;

    bool operator==(const HotkeyFallback&) const = default;
};

// What the desktop made of the hotkeys, for the windows to show.
struct HotkeyBinding {
    HotkeyPath path = HotkeyPath::SystemKeyboard;
    // The desktop's own descriptions of the keys it bound (DesktopShortcuts only; empty when it gave none, or
    // for the push-to-talk key outside push-to-talk mode).
    std::string toggle_trigger;
    std::string ptt_trigger;
    // X11WindowsOnly: why the desktop's service could not be used.
    std::optional<HotkeyFallback> fallback;
    // As the first two, for the optional hotkeys; empty for one that is not set.
    std::string mute_trigger{};
    std::string unmute_trigger{};
    std::string ptm_trigger{};

    bool operator==(const HotkeyBinding&) const = default;
};

// The hotkeys the desktop is asked to bind, as stored. An empty optional hotkey is not bound.
struct DesktopHotkeys {
    std::string toggle{};
    std::optional<std::string> push_to_talk{};  // nothing outside push-to-talk mode
    std::string mute{};
    std::string unmute{};
    std::string push_to_mute{};

    bool operator==(const DesktopHotkeys&) const = default;
};

// The desktop's global-shortcuts service, where the desktop has one (Wayland); absent elsewhere. Used on the
// UI thread only.
class GlobalShortcuts {
  public:
    virtual ~GlobalShortcuts() = default;

    // Asks the desktop to bind the hotkeys as preferred triggers, each a shortcut of its own: at start, and
    // after a save that changed a hotkey or the mode. Answers come later, through the observer.
    virtual void bind(const DesktopHotkeys& hotkeys) = 0;

    // Called on the UI thread with every change of the binding, the first answer included.
    virtual void observe(std::function<void(const HotkeyBinding&)> observer) = 0;
};

}  // namespace tarvik::platform
