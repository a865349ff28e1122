#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/keyboard_state.h"

namespace tarvik::platform {

// The keyboard as the X server sees it, on a connection of its own that only one thread uses (the control
// loop's). The connection is opened on first use. If the X server goes away there is nothing to reconnect
// to: the process ends with a crash-log entry (see desktop/connection_loss_x11.h), as it does when the UI's
// own connection breaks.
class X11KeyboardState final : public KeyboardState {
  public:
    // An empty `display_name` means $DISPLAY.
    explicit X11KeyboardState(std::string display_name = {});
    ~X11KeyboardState() override;

    X11KeyboardState(const X11KeyboardState&) = delete;
    X11KeyboardState& operator=(const X11KeyboardState&) = delete;

    KeySnapshot read(const KeySet& keys) override;

  private:
    struct Connection;
    std::string display_name_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace tarvik::platform
