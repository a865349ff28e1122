#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "platform/instance_control.h"
#include "platform/windows/control/control_pipe_name.h"
#include "platform/windows/control/integrity_level.h"

namespace tarvik::platform {

// The command line's end: one request over the control pipe of this user's session, found under the name
// the running instance published, to a server whose pipe this user owns and whose integrity is at least
// Medium. Another account's pipe, or one made or served by sandboxed code, is refused before its answer is
// read and before the verb is sent.
class NamedPipeControlClient final : public InstanceControlClient {
  public:
    // Longer than the server's patience with a silent client, so that one such client ahead costs a wait,
    // not a failure.
    static constexpr std::chrono::milliseconds DEFAULT_CONNECT_WAIT{3000};
    // The answer may wait on the control loop for a few seconds.
    static constexpr std::chrono::milliseconds DEFAULT_ANSWER_WAIT{10000};
    // The integrity of whoever serves the pipe behind the handle; nothing when it cannot be told.
    using ServerLevel = std::function<std::optional<IntegrityLevel>(HANDLE pipe)>;

    // The pipe of this user's session.
    NamedPipeControlClient() = default;
    // Another place, and another reading of the server's level: for tests, which must not meet a running
    // program and cannot start a process at low integrity.
    NamedPipeControlClient(ControlPipePlace place, std::chrono::milliseconds connect_wait,
                           std::chrono::milliseconds answer_wait,
                           ServerLevel server_level = pipe_server_level);

    ControlReply send(ControlVerb verb) override;

  private:
    std::optional<ControlPipePlace> place_;
    std::chrono::milliseconds connect_wait_ = DEFAULT_CONNECT_WAIT;
    std::chrono::milliseconds answer_wait_ = DEFAULT_ANSWER_WAIT;
    ServerLevel server_level_ = pipe_server_level;
};

}  // namespace tarvik::platform
