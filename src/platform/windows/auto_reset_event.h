#pragma once

#include <windows.h>

#include <stdexcept>
#include <string>

#include "platform/windows/unique_handle.h"

namespace tarvik::platform {

// An unnamed auto-reset event: a signal that a waiting thread takes once. Shared (through a shared_ptr) with
// the system's notification threads, which may still call in after its first owner has gone.
class AutoResetEvent {
  public:
    AutoResetEvent() : handle_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {
        if (!handle_) {
            throw std::runtime_error("cannot make an event (error " + std::to_string(GetLastError()) + ")");
        }
    }
    AutoResetEvent(const AutoResetEvent&) = delete;
    AutoResetEvent& operator=(const AutoResetEvent&) = delete;

    void set() const noexcept { SetEvent(handle_.get()); }
    HANDLE handle() const noexcept { return handle_.get(); }

  private:
    KernelHandle handle_;
};

}  // namespace tarvik::platform
