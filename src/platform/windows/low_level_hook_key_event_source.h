#pragma once

#include "platform/key_event_source.h"

namespace tarvik::platform {

// Reads key events with a WH_KEYBOARD_LL hook, which sees every key whichever window has the focus, typed or
// injected (SendInput: automation and accessibility tools press keys that way). The hook lives on the thread
// that calls listen() and is served by that thread's message loop; it never withholds a key.
class LowLevelHookKeyEventSource final : public KeyEventSource {
  public:
    void listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) override;
};

}  // namespace tarvik::platform
