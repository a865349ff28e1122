#pragma once

#include <windows.h>
// windows.h first: the Core Audio headers rely on its types.
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/capture_endpoints.h"
#include "platform/windows/com_ptr.h"
#include "platform/windows/endpoint_arrival_listener.h"

namespace tarvik::platform {

// Where the endpoint code gets a device enumerator from: the system's MMDeviceEnumerator in the program, a
// fake in tests. An empty pointer means the audio system cannot be reached right now.
using DeviceEnumeratorSource = std::function<ComPtr<IMMDeviceEnumerator>()>;

// The system's MMDeviceEnumerator, or an empty pointer (no audio service, COM not initialised).
ComPtr<IMMDeviceEnumerator> system_device_enumerator();

// The capture endpoints through Windows Core Audio. Lives on the control loop's thread, inside its COM
// apartment; the interfaces it takes never leave that thread.
class WindowsCaptureEndpoints final : public CaptureEndpoints {
  public:
    explicit WindowsCaptureEndpoints(DeviceEnumeratorSource make_enumerator);
    ~WindowsCaptureEndpoints() override;

    WindowsCaptureEndpoints(const WindowsCaptureEndpoints&) = delete;
    WindowsCaptureEndpoints& operator=(const WindowsCaptureEndpoints&) = delete;

    void apply_mute(bool is_muted) override;
    void apply_mute_to_changes(bool is_muted) override;

    // The listener registered with the system. Exposed so tests can play the system's part: Wine never
    // sends endpoint notifications.
    IMMNotificationClient& arrival_listener() noexcept { return *arrival_listener_; }

  private:
    // The volume interfaces of every active capture endpoint, in the system's order, then of the default
    // capture endpoint (so that one is set twice). Built anew for every apply; a failing endpoint is skipped.
    std::vector<ComPtr<IAudioEndpointVolume>> get_mics();

    void mute_arrival(IMMDeviceEnumerator& enumerator, const std::wstring& device_id, bool is_muted);

    DeviceEnumeratorSource make_enumerator_;
    ComPtr<EndpointArrivalListener> arrival_listener_;
    // The enumerator the listener is registered with; it must stay alive for notifications to come.
    ComPtr<IMMDeviceEnumerator> watched_enumerator_;
    bool listening_ = false;
};

// Initialises COM (single-threaded apartment) on the calling thread, which must be the control loop's,
// then makes the endpoints object. Throws std::runtime_error when COM cannot be initialised: without it no
// endpoint can ever be reached.
std::unique_ptr<CaptureEndpoints> make_windows_capture_endpoints();

}  // namespace tarvik::platform
