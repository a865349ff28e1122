// Xlib's macros break Qt headers, so this check lives in a file of its own.
#include <X11/Xlib.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace tarvik::platform {

std::optional<std::string> desktop_unavailable_reason() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const bool display_set = display != nullptr && *display != '\0';
    if (!display_set && wayland != nullptr && *wayland != '\0') {
        return "Tarvik needs an X11 display: this Wayland session has no X11 display (DISPLAY is not set); "
               "run "
               "it under XWayland.";
    }
    // Qt would end the process without a word, and global keys are read from the X server: both need it.
    Display* connection = display_set ? XOpenDisplay(nullptr) : nullptr;
    if (connection == nullptr) {
        return "Tarvik needs an X11 display: DISPLAY is not set or cannot be opened (on Wayland, run it "
               "under "
               "XWayland).";
    }
    XCloseDisplay(connection);
    return std::nullopt;
}

}  // namespace tarvik::platform
