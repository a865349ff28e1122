#include "platform/windows/audio/endpoint_arrival_listener.h"

namespace tarvik::platform {

HRESULT STDMETHODCALLTYPE EndpointArrivalListener::OnDeviceStateChanged(LPCWSTR device_id, DWORD new_state) {
    if (new_state == DEVICE_STATE_ACTIVE) {
        arrivals_.put(device_id);
    } else {
        departures_.put(device_id);
    }
    return S_OK;
}

// A device is usually added before it turns active; recording it here too covers systems that announce an
// endpoint that is active from the start with this call alone. The loop checks the state before it mutes.
HRESULT STDMETHODCALLTYPE EndpointArrivalListener::OnDeviceAdded(LPCWSTR device_id) {
    arrivals_.put(device_id);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE EndpointArrivalListener::OnDeviceRemoved(LPCWSTR device_id) {
    departures_.put(device_id);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE EndpointArrivalListener::OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) {
    return S_OK;
}

HRESULT STDMETHODCALLTYPE EndpointArrivalListener::OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) {
    return S_OK;
}

}  // namespace tarvik::platform
