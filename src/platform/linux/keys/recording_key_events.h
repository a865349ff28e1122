#pragma once

#include <functional>
#include <memory>

#include "platform/key_event_source.h"
#include "platform/linux/keys/dialog_key_events.h"
#include "platform/linux/shortcuts/session_type.h"

namespace tarvik::platform {

// Where a hotkey recording reads the keyboard. On X11 it reads every key system-wide through XInput 2. In
// a Wayland session no client sees keys outside its own windows, and while a hotkey is recorded the focus is
// on the settings dialog: the recording reads the dialog's key events, which the dialog hands to
// `dialog_keys`.
struct RecordingKeyEvents {
    // Null where the recording does not need the dialog's keys.
    std::shared_ptr<DialogKeyEvents> dialog_keys;
    std::function<std::unique_ptr<KeyEventSource>()> make_source;
};

RecordingKeyEvents recording_key_events(const EnvironmentReader& environment = read_process_environment);

}  // namespace tarvik::platform
