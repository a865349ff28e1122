#include "platform/windows/audio/endpoint_mute_watch.h"

namespace tarvik::platform {

void OutsideOpenings::report_open(const std::wstring& device_id) noexcept {
    if (target_muted_) {
        opened_.put(device_id.c_str());
    }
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
