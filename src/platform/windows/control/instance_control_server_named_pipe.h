#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "platform/instance_control.h"
#include "platform/windows/unique_handle.h"

namespace tarvik::platform {

class PipeOperation;

// The running instance's end of the command-line control: a named pipe of this user's session (see
// control_pipe_name), served by a thread of its own since an answer may wait on the control loop. One
// client at a time, one request each; a client that connects and stays silent, or never takes its answer,
// is dropped after `client_patience` so that the next one gets its turn.
class NamedPipeControlServer final : public InstanceControlServer {
  public:
    static constexpr std::chrono::milliseconds DEFAULT_CLIENT_PATIENCE{1000};

    // The pipe of this user's session.
    NamedPipeControlServer() = default;
    // A pipe of another name: for tests, which must not meet a running program.
    NamedPipeControlServer(std::wstring pipe_name, std::chrono::milliseconds client_patience);
    // The program never ends it; when something else does, the thread is stopped and waited for.
    ~NamedPipeControlServer() override;
    NamedPipeControlServer(const NamedPipeControlServer&) = delete;
    NamedPipeControlServer& operator=(const NamedPipeControlServer&) = delete;

    // Makes the pipe here, so that a pipe of that name made first by any other process, another user's
    // included, makes this throw instead of being joined, then starts the serving thread.
    void start(Answer answer) override;
    // Nobody follows the state on Windows but the windows themselves.
    void muted_changed(MuteState /*state*/) override {}

  private:
    void serve(const Answer& answer, PipeOperation& operation) noexcept;
    void serve_client(const Answer& answer, PipeOperation& operation);
    static std::string reply_to(const Answer& answer, std::string_view request);

    std::wstring pipe_name_;
    std::chrono::milliseconds client_patience_ = DEFAULT_CLIENT_PATIENCE;
    FileHandle pipe_;
    KernelHandle stop_;
    std::thread thread_;
};

}  // namespace tarvik::platform
