#include "platform/windows/control/instance_control_server_named_pipe.h"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/windows/control/control_pipe_name.h"
#include "platform/windows/control/control_pipe_protocol.h"
#include "platform/windows/control/control_pipe_security.h"
#include "platform/windows/control/current_user.h"
#include "platform/windows/control/overlapped_pipe_io.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {

namespace {

// After a connection that failed at once: a pause, so that a pipe gone wrong for good does not spin.
constexpr DWORD PAUSE_AFTER_FAILED_CONNECTION_MS = 50;

// A pipe of the name exists already, made by someone else: another name will do.
bool name_taken(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_ALREADY_EXISTS || error == ERROR_PIPE_BUSY;
}

}  // namespace

NamedPipeControlServer::NamedPipeControlServer(ControlPipePlace place, RandomPart random_part,
                                               std::chrono::milliseconds client_patience)
    : place_(std::move(place)), random_part_(std::move(random_part)), client_patience_(client_patience) {}

NamedPipeControlServer::~NamedPipeControlServer() {
    if (thread_.joinable()) {
        SetEvent(stop_.get());
        thread_.join();
    }
}

void NamedPipeControlServer::start(Answer answer) {
    if (thread_.joinable()) throw std::logic_error("the command-line control is already started");
    const CurrentUser user;
    const ControlPipePlace place = place_ ? *place_ : session_control_pipe_place(user);
    auto operation = std::make_unique<PipeOperation>();
    stop_ = KernelHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!stop_)
        throw std::runtime_error("cannot make an event (error " + std::to_string(GetLastError()) + ")");
    FileHandle pipe = make_pipe(place, user);
    // Published once the pipe exists, so that a name found always had its pipe.
    publish_control_pipe_name(place, pipe_name_, user);
    pipe_ = std::move(pipe);
    thread_ = std::thread(
        [this, answer = std::move(answer), operation = std::move(operation)] { serve(answer, *operation); });
}

FileHandle NamedPipeControlServer::make_pipe(const ControlPipePlace& place, const CurrentUser& user) {
    OwnerOnlySecurity security(user, CONTROL_PIPE_CLIENT_ACCESS);
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::wstring name =
            control_pipe_name(place, random_part_ ? random_part_() : random_pipe_part());
        // One instance, made only if no pipe of the name exists: another account's pipe waiting under the
        // name is never joined.
        FileHandle pipe(CreateNamedPipeW(
            name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
            CONTROL_PIPE_MESSAGE_LIMIT, CONTROL_PIPE_MESSAGE_LIMIT, 0, security.attributes()));
        if (!pipe) {
            const DWORD error = GetLastError();
            if (name_taken(error)) continue;
            throw std::runtime_error("cannot make the command-line control's pipe " + utf16_to_utf8(name) +
                                     " (error " + std::to_string(error) + ")");
        }
        // Wine lets a new instance join a pipe that allows more than one despite
        // FILE_FLAG_FIRST_PIPE_INSTANCE; the joined pipe keeps its maker's security, and so its owner.
        if (object_owned_by(pipe.get(), user)) {
            pipe_name_ = name;
            return pipe;
        }
    }
    throw std::runtime_error(
        "other processes already serve every name drawn for the command-line control's "
        "pipe (" +
        std::to_string(NAME_ATTEMPTS) + " tried)");
}

void NamedPipeControlServer::serve(const Answer& answer, PipeOperation& operation) noexcept {
    const HANDLE pipe = pipe_.get();
    for (;;) {
        const BOOL started = ConnectNamedPipe(pipe, operation.prepare());
        const PipeIoResult connected = operation.finish(pipe, started, INFINITE, stop_.get());
        if (connected.outcome == PipeIoResult::Outcome::Stopped) return;
        // ERROR_PIPE_CONNECTED: the client came between the pipe's listening and ConnectNamedPipe.
        const bool has_client =
            connected.outcome == PipeIoResult::Outcome::Done || connected.error == ERROR_PIPE_CONNECTED;
        if (has_client) {
            try {
                serve_client(answer, operation);
            } catch (...) {
                // This client goes without its answer; the next one is served.
            }
        }
        DisconnectNamedPipe(pipe);
        if (!has_client &&
            WaitForSingleObject(stop_.get(), PAUSE_AFTER_FAILED_CONNECTION_MS) == WAIT_OBJECT_0) {
            return;
        }
    }
}

void NamedPipeControlServer::serve_client(const Answer& answer, PipeOperation& operation) {
    const HANDLE pipe = pipe_.get();
    const DWORD patience = milliseconds_of(client_patience_);
    char request[CONTROL_PIPE_MESSAGE_LIMIT];
    BOOL started = ReadFile(pipe, request, sizeof(request), nullptr, operation.prepare());
    const PipeIoResult read = operation.finish(pipe, started, patience, stop_.get());

    std::string reply;
    if (read.outcome == PipeIoResult::Outcome::Done) {
        reply = reply_to(answer, std::string_view(request, read.bytes));
    } else if (read.outcome == PipeIoResult::Outcome::Failed && read.error == ERROR_MORE_DATA) {
        reply = control_error_reply("request too long");
    } else {
        return;
    }

    started = WriteFile(pipe, reply.data(), static_cast<DWORD>(reply.size()), nullptr, operation.prepare());
    if (operation.finish(pipe, started, patience, stop_.get()).outcome != PipeIoResult::Outcome::Done) return;
    // Disconnecting throws away what the client has not read yet: wait for it to close its end, which it
    // does once it has the answer.
    char ignored = 0;
    started = ReadFile(pipe, &ignored, sizeof(ignored), nullptr, operation.prepare());
    operation.finish(pipe, started, patience, stop_.get());
}

std::string NamedPipeControlServer::reply_to(const Answer& answer, std::string_view request) {
    const std::optional<ControlVerb> verb = control_verb_of_word(request);
    if (!verb) return control_error_reply("unknown request");
    try {
        const std::optional<MuteState> state = answer(*verb);
        if (!state) return control_error_reply("the control loop has ended");
        return control_state_reply(*state);
    } catch (const std::exception& failure) {
        return control_error_reply(failure.what());
    }
}

}  // namespace tarvik::platform
