#pragma once

#include <chrono>
#include <string>

#include "platform/instance_control.h"

namespace tarvik::platform {

// The command line's end: one request over the control pipe of this user's session, to a server whose pipe
// this user owns (another account's pipe under the same name is refused before its answer is read).
class NamedPipeControlClient final : public InstanceControlClient {
  public:
    // Longer than the server's patience with a silent client, so that one such client ahead costs a wait,
    // not a failure.
    static constexpr std::chrono::milliseconds DEFAULT_CONNECT_WAIT{3000};
    // The answer may wait on the control loop for a few seconds.
    static constexpr std::chrono::milliseconds DEFAULT_ANSWER_WAIT{10000};

    // The pipe of this user's session.
    NamedPipeControlClient() = default;
    // A pipe of another name: for tests, which must not meet a running program.
    NamedPipeControlClient(std::wstring pipe_name, std::chrono::milliseconds connect_wait,
                           std::chrono::milliseconds answer_wait);

    ControlReply send(ControlVerb verb) override;

  private:
    std::wstring pipe_name_;
    std::chrono::milliseconds connect_wait_ = DEFAULT_CONNECT_WAIT;
    std::chrono::milliseconds answer_wait_ = DEFAULT_ANSWER_WAIT;
};

}  // namespace tarvik::platform
