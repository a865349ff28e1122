#include "platform/linux/keys/recording_key_events.h"

#include "platform/linux/keys/key_event_source_xinput2.h"

namespace tarvik::platform {

RecordingKeyEvents recording_key_events(const EnvironmentReader& environment) {
    if (!is_wayland_session(environment)) {
        return {nullptr, [] { return std::make_unique<XInput2KeyEventSource>(); }};
    }
    auto dialog_keys = std::make_shared<DialogKeyEvents>();
    return {dialog_keys, [dialog_keys] { return dialog_keys->make_source(); }};
}

}  // namespace tarvik::platform
