#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/windows/auto_reset_event.h"

namespace tarvik::platform {

// Endpoint ids that the system's notification threads hand to the control loop: each put wakes the loop,
// which takes them on its own thread, where the endpoint work is done.
class DeviceIdInbox {
  public:
    explicit DeviceIdInbox(std::shared_ptr<const AutoResetEvent> wake) : wake_(std::move(wake)) {}

    // From a notification thread. Out of memory there loses this one id: the next apply of a changed state
    // still reaches the endpoint.
    void put(const wchar_t* device_id) noexcept;

    // The ids put since the last call, each once, in the order they first came.
    std::vector<std::wstring> take();

  private:
    const std::shared_ptr<const AutoResetEvent> wake_;
    std::mutex lock_;
    std::vector<std::wstring> ids_;  // guarded by lock_
};

}  // namespace tarvik::platform
