#pragma once

#include <chrono>
#include <string>

#include "platform/instance_control.h"

namespace tarvik::platform {

// The command line's end on the session bus: one blocking call to the running instance's name. Needs no
// display; makes a Qt core application for the call when there is none.
class DbusInstanceControlClient final : public InstanceControlClient {
  public:
    // `bus_address` empty: the session bus. `timeout` bounds the wait for the answer.
    explicit DbusInstanceControlClient(std::string bus_address = {},
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

    ControlReply send(ControlVerb verb) override;

  private:
    std::string bus_address_;
    std::chrono::milliseconds timeout_;
};

}  // namespace tarvik::platform
