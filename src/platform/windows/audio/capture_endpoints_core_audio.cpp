#include "platform/windows/audio/capture_endpoints_core_audio.h"

#include <audioclient.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/windows/unique_handle.h"
#include "platform/windows/utf16_text.h"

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
      seen_mutes_(std::make_shared<SeenMutes>(change_)),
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

void WindowsCaptureEndpoints::watch(const std::wstring& device_id, const ComPtr<IAudioEndpointVolume>& volume,
                                    MuteState set) {
    if (device_id.empty()) {
        return;
    }
    if (const auto held = watched_.find(device_id); held != watched_.end()) {
        if (held->second.volume.get() == volume.get()) {
            return;
        }
        unwatch(device_id);
    }
    auto watch = ComPtr<EndpointMuteWatch>::adopt(new EndpointMuteWatch(device_id, set, seen_mutes_));
    // An endpoint that takes no notification is still set at every apply; only its mute changes from
    // outside go unreported.
    if (SUCCEEDED(checked(volume->RegisterControlChangeNotify(watch.get())))) {
        watched_.emplace(device_id, Watched{volume, std::move(watch)});
    }
}

void WindowsCaptureEndpoints::unwatch(const std::wstring& device_id) noexcept {
    if (const auto held = watched_.find(device_id); held != watched_.end()) {
        held->second.volume->UnregisterControlChangeNotify(held->second.watch.get());
        watched_.erase(held);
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

ComPtr<IAudioEndpointVolume> WindowsCaptureEndpoints::activate(IMMDevice& device) {
    ComPtr<IAudioEndpointVolume> volume;
    if (FAILED(checked(
            device.Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.put_void())))) {
        return {};
    }
    return volume;
}

std::vector<WindowsCaptureEndpoints::Mic> WindowsCaptureEndpoints::get_mics() {
    std::vector<Mic> mics;
    const ComPtr<IMMDeviceEnumerator> enumerator = make_enumerator_();
    if (!enumerator) {
        return mics;
    }
    const auto add = [&](ComPtr<IMMDevice> device, bool is_default) {
        Mic mic{device_id_of(*device), std::move(device), nullptr};
        if (!mic.id.empty()) {
            // The default is also in the list: the same interface serves both.
            const auto listed = is_default
                                    ? std::find_if(mics.begin(), mics.end(),
                                                   [&](const Mic& other) { return other.id == mic.id; })
                                    : mics.end();
            if (listed != mics.end()) {
                mic.volume = listed->volume;
                mic.held = listed->held;
            } else if (const auto held = watched_.find(mic.id); held != watched_.end()) {
                mic.volume = held->second.volume;
                mic.held = true;
            }
        }
        if (!mic.volume) {
            mic.volume = activate(*mic.device);
        }
        if (mic.volume) {
            mics.push_back(std::move(mic));
        }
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
        add(std::move(device), false);
    }
    ComPtr<IMMDevice> default_device;
    if (SUCCEEDED(checked(enumerator->GetDefaultAudioEndpoint(eCapture, eConsole, default_device.put()))) &&
        default_device) {
        add(std::move(default_device), true);
    }
    return mics;
}

HRESULT WindowsCaptureEndpoints::set_endpoint(const std::wstring& device_id, IAudioEndpointVolume& volume,
                                              MuteState state) {
    if (const auto watched = watched_.find(device_id); watched != watched_.end()) {
        watched->second.watch->expect(state);
    }
    return checked(volume.SetMute(state == MuteState::Muted ? TRUE : FALSE, nullptr));
}

void WindowsCaptureEndpoints::set_all(MuteState state) {
    std::vector<Mic> mics = get_mics();
    for (Mic& mic : mics) {
        auto held = watched_.find(mic.id);
        if (mic.held && held != watched_.end()) {
            // An earlier entry of this apply may have replaced it: the default is listed twice.
            mic.volume = held->second.volume;
        }
        // A failure leaves this endpoint as it was; the others are still set.
        if (set_endpoint(mic.id, *mic.volume, state) == AUDCLNT_E_DEVICE_INVALIDATED && mic.held) {
            // Went away and came back without a notice that reached us: its old interface is dead, and
            // the device, freshly listed, gives a new one.
            unwatch(mic.id);
            held = watched_.end();
            mic.volume = activate(*mic.device);
            if (!mic.volume) {
                continue;
            }
            set_endpoint(mic.id, *mic.volume, state);
        }
        if (held == watched_.end() || held->second.volume.get() != mic.volume.get()) {
            watch(mic.id, mic.volume, state);
            held = watched_.find(mic.id);
        }
        if (held != watched_.end()) {
            held->second.listed = true;
        }
    }
    // Endpoints that are gone (unplugged, disabled) are let go.
    for (auto watched = watched_.begin(); watched != watched_.end();) {
        if (std::exchange(watched->second.listed, false)) {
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
    applied_ = state;
    try {
        set_all(state);
    } catch (...) {
        // Out of memory while building the list: the endpoints keep their state until the next apply.
    }
    retry_if_service_lost(clock_());
}

std::vector<EndpointChange> WindowsCaptureEndpoints::take_changes() {
    std::vector<EndpointChange> changes;
    const TimePoint now = clock_();
    reported_arrivals_.clear();  // the loop's answer to them came in its last cycle
    try {
        if (service_watch_ && service_watch_->take_restart()) {
            service_restarted_ = true;
        }
        if (service_restarted_ || (service_retry_ && *service_retry_ <= now)) {
            set_again_after_service_loss();
        }
        // Before the arrivals: a device that went away and came back is held again on its new interface.
        for (const std::wstring& device_id : arrival_listener_->take_departures()) {
            unwatch(device_id);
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
        report_due_arrivals(now, changes);
        report_seen_mutes(changes);
    } catch (...) {
        // Out of memory: what was not reported keeps its state until the next change reaches it.
    }
    retry_if_service_lost(now);
    return changes;
}

void WindowsCaptureEndpoints::set_mute(const EndpointId& id, MuteState state) {
    try {
        const std::wstring device_id = utf8_to_utf16(id);
        const auto arrival =
            std::find_if(reported_arrivals_.begin(), reported_arrivals_.end(),
                         [&](const ReportedArrival& reported) { return reported.id == device_id; });
        if (arrival != reported_arrivals_.end()) {
            const ReportedArrival reported = std::move(*arrival);
            reported_arrivals_.erase(arrival);
            if (SUCCEEDED(set_endpoint(device_id, *reported.volume, state))) {
                watch(device_id, reported.volume, state);
            } else {
                // Right after it turned active a device may still be starting: SetMute fails for a while.
                try_again_later(device_id, clock_(), reported.give_up);
            }
        } else if (const auto watched = watched_.find(device_id); watched != watched_.end()) {
            const ComPtr<IAudioEndpointVolume> volume = watched->second.volume;
            if (set_endpoint(device_id, *volume, state) == AUDCLNT_E_DEVICE_INVALIDATED) {
                unwatch(device_id);  // gone since: its return is an arrival, or the next apply finds it
            }
        }
    } catch (...) {
        // As in apply_mute: the endpoint keeps its state until the next change reaches it.
    }
    retry_if_service_lost(clock_());
}

// The old enumerator's registration and the volume notifications died with the service: both are made anew
// on fresh objects, and every endpoint gets the state of the last apply, since nothing says which of them the
// restart reset. That is the apply made again, not an answer to a change: so it is done here, where the loss
// is known, rather than reported as arrivals.
void WindowsCaptureEndpoints::set_again_after_service_loss() {
    service_restarted_ = false;
    const TimePoint now = clock_();
    unwatch_all();
    stop_listening();
    service_lost_ = false;
    listen_for_arrivals();
    if (applied_) {
        set_all(*applied_);
    }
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

void WindowsCaptureEndpoints::try_again_later(std::wstring device_id, TimePoint now, TimePoint give_up) {
    if (now + ARRIVAL_RETRY_PERIOD <= give_up) {
        pending_arrivals_.push_back({std::move(device_id), now + ARRIVAL_RETRY_PERIOD, give_up});
    }
}

void WindowsCaptureEndpoints::report_due_arrivals(TimePoint now, std::vector<EndpointChange>& changes) {
    for (auto arrival = pending_arrivals_.begin(); arrival != pending_arrivals_.end();) {
        if (arrival->next_try > now) {
            ++arrival;
            continue;
        }
        ComPtr<IAudioEndpointVolume> volume;
        const Outcome outcome = activate_arrival(arrival->id, volume);
        if (outcome == Outcome::Usable) {
            changes.push_back({EndpointChange::Kind::Arrived, utf16_to_utf8(arrival->id)});
            reported_arrivals_.push_back({arrival->id, std::move(volume), arrival->give_up});
            arrival = pending_arrivals_.erase(arrival);
        } else if (outcome == Outcome::TryAgain && now + ARRIVAL_RETRY_PERIOD <= arrival->give_up) {
            arrival->next_try = now + ARRIVAL_RETRY_PERIOD;
            ++arrival;
        } else {
            arrival = pending_arrivals_.erase(arrival);
        }
    }
}

WindowsCaptureEndpoints::Outcome WindowsCaptureEndpoints::activate_arrival(
    const std::wstring& device_id, ComPtr<IAudioEndpointVolume>& volume) {
    const ComPtr<IMMDeviceEnumerator> enumerator =
        watched_enumerator_ ? watched_enumerator_ : make_enumerator_();
    if (!enumerator) {
        return Outcome::TryAgain;
    }
    ComPtr<IMMDevice> device;
    if (FAILED(checked(enumerator->GetDevice(device_id.c_str(), device.put()))) || !device) {
        return Outcome::Gone;
    }
    // The notifications cover playback devices too, and an added device may not be usable yet; only an
    // active capture endpoint is one that apply_mute would have reached.
    const ComPtr<IMMEndpoint> endpoint = device.as<IMMEndpoint>();
    EDataFlow flow = eRender;
    DWORD state = 0;
    if (!endpoint || FAILED(endpoint->GetDataFlow(&flow)) || flow != eCapture ||
        FAILED(device->GetState(&state)) || state != DEVICE_STATE_ACTIVE) {
        return Outcome::Gone;
    }
    // Right after it turned active a device may still be starting: its activation fails for a while.
    if (FAILED(checked(
            device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr, volume.put_void()))) ||
        !volume) {
        return Outcome::TryAgain;
    }
    return Outcome::Usable;
}

void WindowsCaptureEndpoints::report_seen_mutes(std::vector<EndpointChange>& changes) {
    for (const auto& [device_id, seen] : seen_mutes_->take()) {
        if (watched_.count(device_id) != 0) {  // else let go since
            changes.push_back({seen == MuteState::Muted ? EndpointChange::Kind::MutedFromOutside
                                                        : EndpointChange::Kind::OpenedFromOutside,
                               utf16_to_utf8(device_id)});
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
