#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/instance_control.h"
#include "platform/windows/control/control_pipe_name.h"
#include "platform/windows/unique_handle.h"

namespace tarvik::platform {

class PipeOperation;

// The running instance's end of the command-line control: a named pipe of this user's session under a name
// of its own, published for the command line (see ControlPipePlace), served by a thread of its own since an
// answer may wait on the control loop. One client at a time, one request each; a client that connects and
// stays silent, or never takes its answer, is dropped after `client_patience` so that the next one gets its
// turn.
class NamedPipeControlServer final : public InstanceControlServer {
  public:
    static constexpr std::chrono::milliseconds DEFAULT_CLIENT_PATIENCE{1000};
    // Names drawn before giving up when each is taken already: with 128 random bits a second one is taken
    // only if something watches the published names and races for them.
    static constexpr int NAME_ATTEMPTS = 4;
    using RandomPart = std::function<std::wstring()>;

    // The pipe of this user's session, its name drawn by random_pipe_part.
    NamedPipeControlServer() = default;
    // Another place and draw: for tests, which must not meet a running program.
    NamedPipeControlServer(ControlPipePlace place, RandomPart random_part,
                           std::chrono::milliseconds client_patience);
    // The program never ends it; when something else does, the thread is stopped and waited for.
    ~NamedPipeControlServer() override;
    NamedPipeControlServer(const NamedPipeControlServer&) = delete;
    NamedPipeControlServer& operator=(const NamedPipeControlServer&) = delete;

    // Makes the pipe here under a fresh name, drawing another when a pipe of the name exists already (made
    // first by any other process, another user's included: never joined), publishes the name, then starts
    // the serving thread. Throws when no name could be had or published.
    void start(Answer answer) override;
    // The name the pipe got; empty until started.
    const std::wstring& pipe_name() const noexcept { return pipe_name_; }
    // Nobody follows the state on Windows but the windows themselves.
    void muted_changed(MuteState /*state*/) override {}

  private:
    // The first pipe of a name drawn that this process made and owns.
    FileHandle make_pipe(const ControlPipePlace& place, const CurrentUser& user);
    void serve(const Answer& answer, PipeOperation& operation) noexcept;
    void serve_client(const Answer& answer, PipeOperation& operation);
    static std::string reply_to(const Answer& answer, std::string_view request);

    std::optional<ControlPipePlace> place_;
    std::wstring pipe_name_;
    RandomPart random_part_;
    std::chrono::milliseconds client_patience_ = DEFAULT_CLIENT_PATIENCE;
    FileHandle pipe_;
    KernelHandle stop_;
    std::thread thread_;
};

}  // namespace tarvik::platform
