#include "platform/linux/recording_key_events.h"

#include "platform/linux/xinput2_key_event_source.h"

namespace tarvik::platform {

RecordingKeyEvents recording_key_events(const EnvironmentReader& environment) {
    if (!is_wayland_session(environment)) {
        return {nullptr, [] { return std::make_unique<XInput2KeyEventSource>(); }};
    }
    auto dialog_keys = std::make_shared<DialogKeyEvents>();
    return {dialog_keys, [dialog_keys] { return dialog_keys->make_source(); }};
}

}  // namespace tarvik::platform
