#pragma once

#include <windows.h>
// windows.h first: the Core Audio headers rely on its types.
#include <mmdeviceapi.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/audio/device_id_inbox.h"
#include "platform/windows/auto_reset_event.h"
#include "platform/windows/com_object.h"

namespace tarvik::platform {

// Hears the system's endpoint notifications and remembers which endpoints appeared or became active, and
// which went away (removed, or no longer active: unplugged, disabled, out of Bluetooth range). The system
// calls it on a thread of its own, where no endpoint work may be done, so it only records the ids; the
// control loop takes them on its own thread (take_arrivals, take_departures) and does the work there. Each
// notice sets `wake`, so that the loop does not wait for a key to find it.
class EndpointArrivalListener final : public ComObject<IMMNotificationClient> {
  public:
    explicit EndpointArrivalListener(std::shared_ptr<const AutoResetEvent> wake)
        : arrivals_(wake), departures_(std::move(wake)) {}

    // The ids recorded since the last call, each once, in the order they first arrived, or went away. One
    // device may be in both, in either order: the caller lets go of what it held first, then checks an
    // arrival's present state.
    std::vector<std::wstring> take_arrivals() { return arrivals_.take(); }
    std::vector<std::wstring> take_departures() { return departures_.take(); }

    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR device_id, DWORD new_state) override;
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR device_id) override;
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR device_id) override;
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR device_id) override;
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR device_id, const PROPERTYKEY key) override;

  private:
    ~EndpointArrivalListener() override = default;

    DeviceIdInbox arrivals_;
    DeviceIdInbox departures_;
};

}  // namespace tarvik::platform
