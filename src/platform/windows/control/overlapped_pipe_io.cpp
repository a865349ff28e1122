#include "platform/windows/control/overlapped_pipe_io.h"

#include <stdexcept>
#include <string>

namespace tarvik::platform {

PipeOperation::PipeOperation() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    if (!event_) {
        throw std::runtime_error("cannot make an event (error " + std::to_string(GetLastError()) + ")");
    }
}

OVERLAPPED* PipeOperation::prepare() noexcept {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.get();
    ResetEvent(event_.get());
    return &overlapped_;
}

PipeIoResult PipeOperation::finish(HANDLE pipe, BOOL started, DWORD timeout_ms, HANDLE stop) noexcept {
    PipeIoResult result;
    const DWORD start_error = started ? ERROR_SUCCESS : GetLastError();
    if (!started && start_error != ERROR_IO_PENDING) {
        result.error = start_error;
        return result;
    }
    if (!started) {
        const HANDLE waits[] = {event_.get(), stop};
        const DWORD woken = WaitForMultipleObjects(stop == nullptr ? 1 : 2, waits, FALSE, timeout_ms);
        if (woken != WAIT_OBJECT_0) {
            CancelIoEx(pipe, &overlapped_);
            DWORD ignored = 0;
            GetOverlappedResult(pipe, &overlapped_, &ignored, TRUE);
            result.outcome =
                woken == WAIT_OBJECT_0 + 1 ? PipeIoResult::Outcome::Stopped : PipeIoResult::Outcome::TimedOut;
            return result;
        }
    }
    if (GetOverlappedResult(pipe, &overlapped_, &result.bytes, FALSE)) {
        result.outcome = PipeIoResult::Outcome::Done;
    } else {
        result.error = GetLastError();
    }
    return result;
}

}  // namespace tarvik::platform
