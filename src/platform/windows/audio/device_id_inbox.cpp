#include "platform/windows/audio/device_id_inbox.h"

#include <algorithm>
#include <utility>

namespace tarvik::platform {

void DeviceIdInbox::put(const wchar_t* device_id) noexcept {
    if (device_id == nullptr) {
        return;
    }
    try {
        std::lock_guard lock(lock_);
        if (std::find(ids_.begin(), ids_.end(), device_id) == ids_.end()) {
            ids_.emplace_back(device_id);
        }
    } catch (...) {
        return;
    }
    wake_->set();
}

std::vector<std::wstring> DeviceIdInbox::take() {
    std::lock_guard lock(lock_);
    return std::exchange(ids_, {});
}

}  // namespace tarvik::platform
