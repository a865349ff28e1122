#include "platform/linux/keys/key_event_source_xinput2.h"

#include <utility>

#include "platform/linux/keys/xinput2_raw_keys.h"

namespace tarvik::platform {

XInput2KeyEventSource::XInput2KeyEventSource(std::string display_name)
    : display_name_(std::move(display_name)) {}

void XInput2KeyEventSource::listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) {
    XInput2RawKeys keys(display_name_);
    // A recording takes the middle and side buttons too; the left and right ones never make a hotkey.
    keys.read_mouse_buttons(true);
    bool done = false;
    while (!done) {
        keys.handle_events(
            true,
            [&](const XInput2RawKeys::Event& event) {
                if (done) {
                    return;  // events after the last one the caller wanted are dropped with the connection
                }
                if (const auto key = keys.key_of(event.code)) {
                    done = on_event(*key, event.is_down);
                }
            },
            {});
    }
}

}  // namespace tarvik::platform
