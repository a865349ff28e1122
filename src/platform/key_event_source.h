#pragma once

#include <functional>

#include "mute/keys.h"

namespace tarvik::platform {

// The keyboard's key-down and key-up events, system-wide, while a hotkey is recorded. One source per
// recording, made and used on the recording thread.
class KeyEventSource {
  public:
    virtual ~KeyEventSource() = default;

    // Delivers every key event to `on_event`, in order, until it returns true; keys that have no PhysicalKey
    // are left out. The keys are not withheld: they still reach the focused window and the key-state test.
    // Blocks while the user takes. Throws std::runtime_error when the events cannot be read.
    virtual void listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) = 0;

    // Any thread: ends a listen() in progress at once, or makes the next one return at once, without an
    // event; the keyboard is let go before listen() returns. A source that cannot be interrupted ends at its
    // next event instead (the default).
    virtual void stop() {}
};

}  // namespace tarvik::platform
