#include "platform/windows/windows_capture_endpoints.h"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

namespace tarvik::platform {
namespace {

ComPtr<IAudioEndpointVolume> activate_volume(IMMDevice& device) {
    ComPtr<IAudioEndpointVolume> volume;
    if (FAILED(device.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.put_void()))) {
        return {};
    }
    return volume;
}

std::string hresult_text(HRESULT result) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

}  // namespace

ComPtr<IMMDeviceEnumerator> system_device_enumerator() {
    ComPtr<IMMDeviceEnumerator> enumerator;
    if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                __uuidof(IMMDeviceEnumerator), enumerator.put_void()))) {
        return {};
    }
    return enumerator;
}

WindowsCaptureEndpoints::WindowsCaptureEndpoints(DeviceEnumeratorSource make_enumerator)
    : make_enumerator_(std::move(make_enumerator)),
      arrival_listener_(ComPtr<EndpointArrivalListener>::adopt(new EndpointArrivalListener())) {
    try {
        watched_enumerator_ = make_enumerator_();
    } catch (...) {
        watched_enumerator_ = nullptr;
    }
    // Without notifications the program still works as before: a new microphone gets the state at the next
    // change. So a failure here is not one worth stopping for.
    if (watched_enumerator_) {
        listening_ =
            SUCCEEDED(watched_enumerator_->RegisterEndpointNotificationCallback(arrival_listener_.get()));
    }
}

WindowsCaptureEndpoints::~WindowsCaptureEndpoints() {
    if (listening_) {
        watched_enumerator_->UnregisterEndpointNotificationCallback(arrival_listener_.get());
    }
}

std::vector<ComPtr<IAudioEndpointVolume>> WindowsCaptureEndpoints::get_mics() {
    std::vector<ComPtr<IAudioEndpointVolume>> mics;
    const ComPtr<IMMDeviceEnumerator> enumerator = make_enumerator_();
    if (!enumerator) {
        return mics;
    }
    ComPtr<IMMDeviceCollection> collection;
    UINT count = 0;
    if (FAILED(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.put())) ||
        !collection || FAILED(collection->GetCount(&count))) {
        return mics;
    }
    for (UINT index = 0; index < count; ++index) {
        ComPtr<IMMDevice> device;
        if (FAILED(collection->Item(index, device.put())) || !device) {
            continue;
        }
        if (ComPtr<IAudioEndpointVolume> volume = activate_volume(*device)) {
            mics.push_back(std::move(volume));
        }
    }
    ComPtr<IMMDevice> default_device;
    if (SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, default_device.put())) &&
        default_device) {
        if (ComPtr<IAudioEndpointVolume> volume = activate_volume(*default_device)) {
            mics.push_back(std::move(volume));
        }
    }
    return mics;
}

void WindowsCaptureEndpoints::apply_mute(bool is_muted) {
    try {
        for (const ComPtr<IAudioEndpointVolume>& volume : get_mics()) {
            // A failure leaves this endpoint as it was; the others are still set.
            volume->SetMute(is_muted ? TRUE : FALSE, nullptr);
        }
    } catch (...) {
        // Out of memory while building the list: the endpoints keep their state until the next apply.
    }
}

void WindowsCaptureEndpoints::apply_mute_to_changes(bool is_muted) {
    try {
        const std::vector<std::wstring> arrivals = arrival_listener_->take_arrivals();
        if (arrivals.empty()) {
            return;
        }
        ComPtr<IMMDeviceEnumerator> enumerator =
            watched_enumerator_ ? watched_enumerator_ : make_enumerator_();
        if (!enumerator) {
            return;
        }
        for (const std::wstring& device_id : arrivals) {
            mute_arrival(*enumerator, device_id, is_muted);
        }
    } catch (...) {
        // As in apply_mute: the endpoint keeps its state until the next change reaches it.
    }
}

void WindowsCaptureEndpoints::mute_arrival(IMMDeviceEnumerator& enumerator, const std::wstring& device_id,
                                           bool is_muted) {
    ComPtr<IMMDevice> device;
    if (FAILED(enumerator.GetDevice(device_id.c_str(), device.put())) || !device) {
        return;
    }
    // The notifications cover playback devices too, and an added device may not be usable yet; only an
    // active capture endpoint is one that apply_mute would have reached.
    const ComPtr<IMMEndpoint> endpoint = device.as<IMMEndpoint>();
    EDataFlow flow = eRender;
    DWORD state = 0;
    if (!endpoint || FAILED(endpoint->GetDataFlow(&flow)) || flow != eCapture ||
        FAILED(device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) {
        return;
    }
    if (ComPtr<IAudioEndpointVolume> volume = activate_volume(*device)) {
        volume->SetMute(is_muted ? TRUE : FALSE, nullptr);
    }
}

std::unique_ptr<CaptureEndpoints> make_windows_capture_endpoints() {
    // S_FALSE (already initialised on this thread) is a success; the call is never undone, as the thread
    // uses COM until it ends.
    const HRESULT result = CoInitialize(nullptr);
    if (FAILED(result)) {
        throw std::runtime_error("cannot initialise COM on the control loop's thread (HRESULT " +
                                 hresult_text(result) + ")");
    }
    return std::make_unique<WindowsCaptureEndpoints>(&system_device_enumerator);
}

}  // namespace tarvik::platform
