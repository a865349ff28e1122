#include "platform/linux/shortcuts/session_type.h"

#include <cstdlib>

namespace tarvik::platform {

std::optional<std::string> read_process_environment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

bool is_wayland_session(const EnvironmentReader& environment) {
    const auto wayland_display = environment("WAYLAND_DISPLAY");
    if (wayland_display && !wayland_display->empty()) {
        return true;
    }
    return environment("XDG_SESSION_TYPE") == std::optional<std::string>("wayland");
}

}  // namespace tarvik::platform
