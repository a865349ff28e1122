#pragma once

#include <windows.h>
// windows.h first: the Core Audio headers rely on its types.
#include <mmdeviceapi.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/windows/auto_reset_event.h"

namespace tarvik::platform {

// Hears the system's endpoint notifications and remembers which endpoints appeared or became active. The
// system calls it on a thread of its own, where no endpoint work may be done, so it only records the ids;
// the control loop takes them on its own thread (take_arrivals) and does the muting there. Each arrival
// sets `wake`, so that the loop does not wait for a key to find it.
class EndpointArrivalListener final : public IMMNotificationClient {
  public:
    explicit EndpointArrivalListener(std::shared_ptr<const AutoResetEvent> wake) : wake_(std::move(wake)) {}
    EndpointArrivalListener(const EndpointArrivalListener&) = delete;
    EndpointArrivalListener& operator=(const EndpointArrivalListener&) = delete;

    // The ids recorded since the last call, each once, in the order they first arrived.
    std::vector<std::wstring> take_arrivals();

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID interface_id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR device_id, DWORD new_state) override;
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR device_id) override;
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR device_id) override;
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR device_id) override;
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR device_id, const PROPERTYKEY key) override;

  private:
    // Only Release destroys it: the system may still hold a reference after the owner has let go.
    ~EndpointArrivalListener() = default;

    void record(LPCWSTR device_id);

    const std::shared_ptr<const AutoResetEvent> wake_;
    std::atomic<ULONG> references_{1};
    std::mutex arrivals_lock_;
    std::vector<std::wstring> arrivals_;  // guarded by arrivals_lock_
};

}  // namespace tarvik::platform
