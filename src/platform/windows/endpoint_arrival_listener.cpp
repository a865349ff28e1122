#include "platform/windows/endpoint_arrival_listener.h"

#include <algorithm>
#include <utility>

namespace tarvik::platform {

std::vector<std::wstring> EndpointArrivalListener::take_arrivals() {
    std::lock_guard lock(arrivals_lock_);
    return std::exchange(arrivals_, {});
}

void EndpointArrivalListener::record(LPCWSTR device_id) {
    if (device_id == nullptr) {
        return;
    }
    try {
        std::lock_guard lock(arrivals_lock_);
        if (std::find(arrivals_.begin(), arrivals_.end(), device_id) == arrivals_.end()) {
            arrivals_.emplace_back(device_id);
        }
    } catch (...) {
        // Out of memory on the system's notification thread: this arrival is lost, the next apply of a
        // changed state still reaches the endpoint.
        return;
    }
    wake_->set();
}

HRESULT STDMETHODCALLTYPE EndpointArrivalListener::OnDeviceStateChanged(LPCWSTR device_id, DWORD new_state) {
    if (new_state == DEVICE_STATE_ACTIVE) {
        record(device_id);
    }
    return S_OK;
}

// A device is usually added before it turns active; recording it here too covers systems that announce an
// endpoint that is active from the start with this call alone. The loop checks the state before it mutes.
HRESULT STDMETHODCALLTYPE EndpointArrivalListener::OnDeviceAdded(LPCWSTR device_id) {
    record(device_id);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE EndpointArrivalListener::OnDeviceRemoved(LPCWSTR) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE EndpointArrivalListener::OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE EndpointArrivalListener::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) {
    return S_OK;
}

}  // namespace tarvik::platform
