#pragma once

#include <windows.h>

#include <chrono>

#include "platform/windows/unique_handle.h"

namespace tarvik::platform {

// How one overlapped operation on a pipe ended.
struct PipeIoResult {
    enum class Outcome {
        Done,
        Failed,    // `error` says why (ERROR_MORE_DATA: a message longer than the buffer)
        TimedOut,  // cancelled after the time-out
        Stopped,   // cancelled because the stop event was set
    };
    Outcome outcome = Outcome::Failed;
    DWORD bytes = 0;
    DWORD error = 0;
};

// One overlapped operation at a time on a pipe opened with FILE_FLAG_OVERLAPPED, waited for with a time-out
// so that the other end's silence costs a bounded wait, never a hung thread. An operation that does not end
// in time is cancelled, and its end waited for, before the OVERLAPPED is used again.
class PipeOperation {
  public:
    // Throws std::runtime_error when its event cannot be made.
    PipeOperation();
    PipeOperation(const PipeOperation&) = delete;
    PipeOperation& operator=(const PipeOperation&) = delete;

    // Fresh for the next ReadFile, WriteFile or ConnectNamedPipe call.
    OVERLAPPED* prepare() noexcept;
    // After that call on `pipe` returned `started`: its end, waiting at most `timeout` (INFINITE for no
    // limit) and, when `stop` is given, only until that event is set.
    PipeIoResult finish(HANDLE pipe, BOOL started, DWORD timeout_ms, HANDLE stop = nullptr) noexcept;

  private:
    KernelHandle event_;
    OVERLAPPED overlapped_{};
};

inline DWORD milliseconds_of(std::chrono::milliseconds duration) noexcept {
    return duration.count() <= 0 ? 0 : static_cast<DWORD>(duration.count());
}

}  // namespace tarvik::platform
