#include "platform/windows/endpoint_mute_watch.h"

#include <algorithm>
#include <utility>

namespace tarvik::platform {

void OutsideOpenings::report_open(const std::wstring& device_id) noexcept {
    if (!target_muted_) {
        return;
    }
    try {
        std::lock_guard lock(lock_);
        if (std::find(opened_.begin(), opened_.end(), device_id) == opened_.end()) {
            opened_.push_back(device_id);
        }
    } catch (...) {
        // Out of memory on the system's thread: this opening is lost until the next change of state.
        return;
    }
    wake_->set();
}

std::vector<std::wstring> OutsideOpenings::take() {
    std::lock_guard lock(lock_);
    return std::exchange(opened_, {});
}

HRESULT STDMETHODCALLTYPE EndpointMuteWatch::OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) {
    // Volume changes come here too; only "not muted" matters. The loop's own unmuting is reported as well,
    // and is dropped by the target check unless the target turned muted meanwhile, when muting again is
    // right anyway.
    if (data != nullptr && data->bMuted == FALSE) {
        openings_->report_open(device_id_);
    }
    return S_OK;
}

}  // namespace tarvik::platform
