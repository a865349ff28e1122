#include "platform/windows/control/instance_control_client_named_pipe.h"

#include <windows.h>

#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#include "common/constants.h"
#include "platform/windows/control/control_pipe_name.h"
#include "platform/windows/control/control_pipe_protocol.h"
#include "platform/windows/control/control_pipe_security.h"
#include "platform/windows/control/current_user.h"
#include "platform/windows/control/integrity_level.h"
#include "platform/windows/control/overlapped_pipe_io.h"
#include "platform/windows/unique_handle.h"

namespace tarvik::platform {

namespace {

using Clock = std::chrono::steady_clock;

ControlReply failed(std::string detail) {
    ControlReply reply;
    reply.outcome = ControlReply::Outcome::Failed;
    reply.detail = std::move(detail);
    return reply;
}

ControlReply no_instance() {
    ControlReply reply;
    reply.outcome = ControlReply::Outcome::NoInstance;
    reply.detail = std::string(APP_NAME) + " is not running in this session";
    return reply;
}

ControlReply busy() {
    return failed("the running instance is busy and did not take the request in time");
}

// Opens the pipe, waiting in turn behind other clients until `deadline`; a reply when that does not work out.
// Identification only: whoever serves the pipe may learn who calls, but cannot act as the caller.
std::pair<FileHandle, std::optional<ControlReply>> open_pipe(const std::wstring& name,
                                                             Clock::time_point deadline) {
    for (;;) {
        FileHandle pipe(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION,
                                    nullptr));
        if (pipe) return {std::move(pipe), std::nullopt};
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return {FileHandle(), no_instance()};
        if (error == ERROR_ACCESS_DENIED) {
            return {FileHandle(), failed("the command-line control's pipe refuses this user: it is another "
                                         "account's")};
        }
        if (error != ERROR_PIPE_BUSY) {
            return {FileHandle(),
                    failed("cannot reach the running instance (error " + std::to_string(error) + ")")};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // WaitNamedPipe takes 0 as "the server's default", which is not what is left.
        if (left.count() < 1) return {FileHandle(), busy()};
        if (!WaitNamedPipeW(name.c_str(), milliseconds_of(left)) && GetLastError() == ERROR_FILE_NOT_FOUND) {
            return {FileHandle(), no_instance()};
        }
    }
}

}  // namespace

NamedPipeControlClient::NamedPipeControlClient(ControlPipePlace place, std::chrono::milliseconds connect_wait,
                                               std::chrono::milliseconds answer_wait,
                                               ServerLevel server_level)
    : place_(std::move(place)),
      connect_wait_(connect_wait),
      answer_wait_(answer_wait),
      server_level_(std::move(server_level)) {}

ControlReply NamedPipeControlClient::send(ControlVerb verb) {
    try {
        const CurrentUser user;
        const std::optional<std::wstring> name =
            published_control_pipe_name(place_ ? *place_ : session_control_pipe_place(user));
        if (!name) return no_instance();
        auto [pipe, refused] = open_pipe(*name, Clock::now() + connect_wait_);
        if (refused) return *refused;
        if (!object_owned_by(pipe.get(), user)) {
            return failed("the command-line control's pipe is not this user's: its answer is not trusted");
        }
        if (!is_trusted_level(server_level_(pipe.get()))) {
            return failed(
                "the command-line control's pipe is served below this user's integrity (sandboxed "
                "code): its answer is not trusted");
        }
        DWORD mode = PIPE_READMODE_MESSAGE;
        if (!SetNamedPipeHandleState(pipe.get(), &mode, nullptr, nullptr)) {
            return failed("cannot read the running instance's messages (error " +
                          std::to_string(GetLastError()) + ")");
        }

        PipeOperation operation;
        const DWORD answer_wait = milliseconds_of(answer_wait_);
        const std::string_view request = control_request_word(verb);
        BOOL started = WriteFile(pipe.get(), request.data(), static_cast<DWORD>(request.size()), nullptr,
                                 operation.prepare());
        const PipeIoResult wrote = operation.finish(pipe.get(), started, answer_wait);
        if (wrote.outcome != PipeIoResult::Outcome::Done) {
            return failed("the running instance did not take the request");
        }

        char message[CONTROL_PIPE_MESSAGE_LIMIT];
        started = ReadFile(pipe.get(), message, sizeof(message), nullptr, operation.prepare());
        const PipeIoResult read = operation.finish(pipe.get(), started, answer_wait);
        switch (read.outcome) {
            case PipeIoResult::Outcome::Done:
                return control_reply_of_message(std::string_view(message, read.bytes));
            case PipeIoResult::Outcome::TimedOut:
                return failed("the running instance did not answer within " +
                              std::to_string(answer_wait_.count() / 1000) + " s");
            default:
                return failed(read.error == ERROR_MORE_DATA ? "the running instance's answer is too long"
                                                            : "the running instance closed the connection "
                                                              "without an answer");
        }
    } catch (const std::exception& failure) {
        return failed(failure.what());
    }
}

}  // namespace tarvik::platform
