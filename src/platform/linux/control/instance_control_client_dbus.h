#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/instance_control.h"

namespace tarvik::platform {

// The command line's end on the session bus. It asks the bus who owns the running instance's name, believes
// that owner only when the bus says it is a Tarvik of this user (control_owner_check.h), and then calls that
// connection by its unique name, believing only replies the bus says came from it. Needs no display; makes a
// Qt core application for the call when there is none.
class DbusInstanceControlClient final : public InstanceControlClient {
  public:
    // `bus_address` empty: the session bus. `timeout` bounds the wait for each answer. `own_program`: the
    // executable an owner must be.
    explicit DbusInstanceControlClient(std::string bus_address = {},
                                       std::chrono::milliseconds timeout = std::chrono::milliseconds(5000),
                                       std::filesystem::path own_program = "/proc/self/exe");

    ControlReply send(ControlVerb verb) override;

  private:
    std::string bus_address_;
    std::chrono::milliseconds timeout_;
    std::filesystem::path own_program_;
};

}  // namespace tarvik::platform
