#pragma once

#include <functional>
#include <optional>
#include <string>

namespace tarvik::platform {

// Reads one environment variable; nothing when it is unset.
using EnvironmentReader = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
[[nodiscard]] std::optional<std::string> read_process_environment(const char* name);

// True in a Wayland session: WAYLAND_DISPLAY is set and not empty, or XDG_SESSION_TYPE is "wayland". There
// X11 clients see global keys only while an X11 window has the focus.
bool is_wayland_session(const EnvironmentReader& environment = read_process_environment);

}  // namespace tarvik::platform
