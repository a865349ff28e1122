#include "platform/windows/audio/capture_endpoints_core_audio.h"

#include <audioclient.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/windows/unique_handle.h"

namespace tarvik::platform {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

// What a call returns when the audio service stopped under it: its own code, or the RPC layer's for an
// interface whose server went away.
bool says_service_gone(HRESULT result) {
    return result == AUDCLNT_E_SERVICE_NOT_RUNNING || result == RPC_E_DISCONNECTED ||
           result == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) ||
           result == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED);
}

std::wstring device_id_of(IMMDevice& device) {
    UniqueHandle<LPWSTR, &CoTaskMemFree> id;
    if (FAILED(device.GetId(id.put())) || !id) {
        return {};
    }
    return id.get();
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

WindowsCaptureEndpoints::WindowsCaptureEndpoints(DeviceEnumeratorSource make_enumerator, Clock clock)
    : make_enumerator_(std::move(make_enumerator)),
      clock_(std::move(clock)),
      change_(std::make_shared<AutoResetEvent>()),
      openings_(std::make_shared<OutsideOpenings>(change_)),
      arrival_listener_(ComPtr<EndpointArrivalListener>::adopt(new EndpointArrivalListener(change_))) {
    listen_for_arrivals();
}

WindowsCaptureEndpoints::~WindowsCaptureEndpoints() {
    unwatch_all();
    stop_listening();
}

// Without notifications the program still works as before: a new microphone gets the state at the next
// change. So a failure here is not one worth stopping for.
void WindowsCaptureEndpoints::listen_for_arrivals() {
    try {
        watched_enumerator_ = make_enumerator_();
    } catch (...) {
        watched_enumerator_ = nullptr;
    }
    if (watched_enumerator_) {
        listening_ = SUCCEEDED(
            checked(watched_enumerator_->RegisterEndpointNotificationCallback(arrival_listener_.get())));
    }
}

void WindowsCaptureEndpoints::stop_listening() noexcept {
    if (listening_) {
        watched_enumerator_->UnregisterEndpointNotificationCallback(arrival_listener_.get());
        listening_ = false;
    }
    watched_enumerator_ = nullptr;
}

void WindowsCaptureEndpoints::watch(const std::wstring& device_id,
                                    const ComPtr<IAudioEndpointVolume>& volume) {
    if (device_id.empty() || watched_.count(device_id) != 0) {
        return;
    }
    auto watch = ComPtr<EndpointMuteWatch>::adopt(new EndpointMuteWatch(device_id, openings_));
    // An endpoint that takes no notification is still set at every apply; it only is not re-muted at once.
    if (SUCCEEDED(checked(volume->RegisterControlChangeNotify(watch.get())))) {
        watched_.emplace(device_id, Watched{volume, std::move(watch)});
    }
}

void WindowsCaptureEndpoints::unwatch_all() noexcept {
    for (auto& [device_id, watched] : watched_) {
        watched.volume->UnregisterControlChangeNotify(watched.watch.get());
    }
    watched_.clear();
}

HRESULT WindowsCaptureEndpoints::checked(HRESULT result) {
    if (says_service_gone(result)) {
        service_lost_ = true;
    }
    return result;
}

std::vector<WindowsCaptureEndpoints::Mic> WindowsCaptureEndpoints::get_mics() {
    std::vector<Mic> mics;
    const ComPtr<IMMDeviceEnumerator> enumerator = make_enumerator_();
    if (!enumerator) {
        return mics;
    }
    const auto activate = [this](IMMDevice& device) {
        ComPtr<IAudioEndpointVolume> volume;
        if (FAILED(checked(
                device.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.put_void())))) {
            return ComPtr<IAudioEndpointVolume>();
        }
        return volume;
    };
    ComPtr<IMMDeviceCollection> collection;
    UINT count = 0;
    if (FAILED(checked(enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, collection.put()))) ||
        !collection || FAILED(checked(collection->GetCount(&count)))) {
        return mics;
    }
    for (UINT index = 0; index < count; ++index) {
        ComPtr<IMMDevice> device;
        if (FAILED(checked(collection->Item(index, device.put()))) || !device) {
            continue;
        }
        if (ComPtr<IAudioEndpointVolume> volume = activate(*device)) {
            mics.push_back({device_id_of(*device), std::move(volume)});
        }
    }
    ComPtr<IMMDevice> default_device;
    if (SUCCEEDED(checked(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, default_device.put()))) &&
        default_device) {
        if (ComPtr<IAudioEndpointVolume> volume = activate(*default_device)) {
            mics.push_back({device_id_of(*default_device), std::move(volume)});
        }
    }
    return mics;
}

void WindowsCaptureEndpoints::set_all(bool is_muted) {
    openings_->set_target_muted(is_muted);
    const std::vector<Mic> mics = get_mics();
    for (const Mic& mic : mics) {
        // A failure leaves this endpoint as it was; the others are still set.
        checked(mic.volume->SetMute(is_muted ? TRUE : FALSE, nullptr));
        watch(mic.id, mic.volume);
    }
    // Endpoints that are gone (unplugged, disabled) are let go.
    for (auto watched = watched_.begin(); watched != watched_.end();) {
        const bool listed =
            std::any_of(mics.begin(), mics.end(), [&](const Mic& mic) { return mic.id == watched->first; });
        if (listed) {
            ++watched;
        } else {
            watched->second.volume->UnregisterControlChangeNotify(watched->second.watch.get());
            watched = watched_.erase(watched);
        }
    }
}

void WindowsCaptureEndpoints::retry_if_service_lost(TimePoint now) {
    if (std::exchange(service_lost_, false) && !service_retry_) {
        service_give_up_ = now + SERVICE_RETRY_LIMIT;
        service_retry_ = now + SERVICE_RETRY_PERIOD;
    }
}

void WindowsCaptureEndpoints::apply_mute(MuteState state) {
    const bool is_muted = state == MuteState::Muted;
    try {
        set_all(is_muted);
    } catch (...) {
        // Out of memory while building the list: the endpoints keep their state until the next apply.
    }
    retry_if_service_lost(clock_());
}

void WindowsCaptureEndpoints::apply_mute_to_changes(MuteState state) {
    const bool is_muted = state == MuteState::Muted;
    openings_->set_target_muted(is_muted);
    const TimePoint now = clock_();
    try {
        if (service_watch_ && service_watch_->take_restart()) {
            service_restarted_ = true;
        }
        if (service_restarted_ || (service_retry_ && *service_retry_ <= now)) {
            set_again_after_service_loss(is_muted);
        }
        for (std::wstring& device_id : arrival_listener_->take_arrivals()) {
            const auto known =
                std::find_if(pending_arrivals_.begin(), pending_arrivals_.end(),
                             [&](const PendingArrival& arrival) { return arrival.id == device_id; });
            if (known == pending_arrivals_.end()) {
                pending_arrivals_.push_back({std::move(device_id), now, now + ARRIVAL_RETRY_LIMIT});
            } else {
                known->next_try = now;  // announced again: it may be ready now
            }
        }
        retry_arrivals(is_muted, now);
        mute_outside_openings(is_muted);
    } catch (...) {
        // As in apply_mute: the endpoint keeps its state until the next change reaches it.
    }
    retry_if_service_lost(now);
}

// The old enumerator's registration and the volume notifications died with the service: both are made anew
// on fresh objects, and every endpoint gets the state, since nothing says which of them the restart reset.
void WindowsCaptureEndpoints::set_again_after_service_loss(bool is_muted) {
    service_restarted_ = false;
    const TimePoint now = clock_();
    unwatch_all();
    stop_listening();
    service_lost_ = false;
    listen_for_arrivals();
    set_all(is_muted);
    if (!std::exchange(service_lost_, false)) {
        service_retry_.reset();
        service_give_up_.reset();
    } else if (!service_give_up_ || now + SERVICE_RETRY_PERIOD <= *service_give_up_) {
        if (!service_give_up_) {
            service_give_up_ = now + SERVICE_RETRY_LIMIT;
        }
        service_retry_ = now + SERVICE_RETRY_PERIOD;
    } else {
        // Gone for longer than a restart takes: the service manager's notice, or the next change, will do.
        service_retry_.reset();
        service_give_up_.reset();
    }
}

void WindowsCaptureEndpoints::retry_arrivals(bool is_muted, TimePoint now) {
    for (auto arrival = pending_arrivals_.begin(); arrival != pending_arrivals_.end();) {
        if (arrival->next_try > now) {
            ++arrival;
            continue;
        }
        if (mute_arrival(arrival->id, is_muted) == Outcome::TryAgain &&
            now + ARRIVAL_RETRY_PERIOD <= arrival->give_up) {
            arrival->next_try = now + ARRIVAL_RETRY_PERIOD;
            ++arrival;
        } else {
            arrival = pending_arrivals_.erase(arrival);
        }
    }
}

WindowsCaptureEndpoints::Outcome WindowsCaptureEndpoints::mute_arrival(const std::wstring& device_id,
                                                                       bool is_muted) {
    const ComPtr<IMMDeviceEnumerator> enumerator =
        watched_enumerator_ ? watched_enumerator_ : make_enumerator_();
    if (!enumerator) {
        return Outcome::TryAgain;
    }
    ComPtr<IMMDevice> device;
    if (FAILED(checked(enumerator->GetDevice(device_id.c_str(), device.put()))) || !device) {
        return Outcome::Done;  // gone again
    }
    // The notifications cover playback devices too, and an added device may not be usable yet; only an
    // active capture endpoint is one that apply_mute would have reached.
    const ComPtr<IMMEndpoint> endpoint = device.as<IMMEndpoint>();
    EDataFlow flow = eRender;
    DWORD state = 0;
    if (!endpoint || FAILED(endpoint->GetDataFlow(&flow)) || flow != eCapture ||
        FAILED(device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) {
        return Outcome::Done;
    }
    // Right after it turned active a device may still be starting: activation or SetMute fail for a while.
    ComPtr<IAudioEndpointVolume> volume;
    if (FAILED(checked(
            device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.put_void()))) ||
        !volume || FAILED(checked(volume->SetMute(is_muted ? TRUE : FALSE, nullptr)))) {
        return Outcome::TryAgain;
    }
    watch(device_id, volume);
    return Outcome::Done;
}

void WindowsCaptureEndpoints::mute_outside_openings(bool is_muted) {
    const std::vector<std::wstring> opened = openings_->take();
    if (!is_muted) {
        return;  // the target is open: whatever another program did to a microphone stands
    }
    for (const std::wstring& device_id : opened) {
        const auto watched = watched_.find(device_id);
        if (watched != watched_.end()) {
            checked(watched->second.volume->SetMute(TRUE, nullptr));
        }
    }
}

std::optional<TimePoint> WindowsCaptureEndpoints::next_retry() {
    std::optional<TimePoint> next = service_retry_;
    for (const PendingArrival& arrival : pending_arrivals_) {
        if (!next || arrival.next_try < *next) {
            next = arrival.next_try;
        }
    }
    return next;
}

void WindowsCaptureEndpoints::audio_service_restarted() {
    service_restarted_ = true;
    change_->set();
}

void WindowsCaptureEndpoints::watch_audio_service() {
    service_watch_ = std::make_unique<AudioServiceWatch>([change = change_] { change->set(); });
}

std::unique_ptr<WindowsCaptureEndpoints> make_windows_capture_endpoints() {
    // S_FALSE (already initialised as a multithreaded apartment on this thread) is a success; the call is
    // never undone, as the thread uses COM until it ends.
    const HRESULT result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (FAILED(result)) {
        throw std::runtime_error("cannot initialise COM on the control loop's thread (HRESULT " +
                                 hresult_text(result) + ")");
    }
    auto endpoints = std::make_unique<WindowsCaptureEndpoints>(&system_device_enumerator);
    endpoints->watch_audio_service();
    return endpoints;
}

}  // namespace tarvik::platform
