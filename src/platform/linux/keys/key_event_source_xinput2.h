#pragma once

#include <string>

#include "platform/key_event_source.h"

namespace tarvik::platform {

// The keyboard's events as the X server's XInput 2 raw events, the middle and side mouse buttons among
// them: every key of every keyboard, also while another client holds a grab, and without taking the keys
// from anyone. Each listen() opens a connection of its own on the calling thread and closes it when done.
class XInput2KeyEventSource final : public KeyEventSource {
  public:
    // An empty `display_name` means $DISPLAY.
    explicit XInput2KeyEventSource(std::string display_name = {});

    // Throws std::runtime_error when the display cannot be opened or lacks XInput 2.1.
    void listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) override;

  private:
    std::string display_name_;
};

}  // namespace tarvik::platform
