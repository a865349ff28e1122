#include "platform/windows/audio/endpoint_mute_watch.h"

#include <algorithm>

namespace tarvik::platform {

void SeenMutes::put(const std::wstring& device_id, MuteState seen) noexcept {
    try {
        std::lock_guard lock(lock_);
        const auto known = std::find_if(seen_.begin(), seen_.end(),
                                        [&](const auto& entry) { return entry.first == device_id; });
        if (known == seen_.end()) {
            seen_.emplace_back(device_id, seen);
        } else {
            known->second = seen;
        }
    } catch (...) {
        return;
    }
    wake_->set();
}

std::vector<std::pair<std::wstring, MuteState>> SeenMutes::take() {
    std::lock_guard lock(lock_);
    return std::exchange(seen_, {});
}

HRESULT STDMETHODCALLTYPE EndpointMuteWatch::OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) {
    if (data == nullptr) {
        return S_OK;
    }
    const bool is_muted = data->bMuted != FALSE;
    if (known_muted_.exchange(is_muted) != is_muted) {
        seen_->put(device_id_, mute_state_for(is_muted));
    }
    return S_OK;
}

}  // namespace tarvik::platform
