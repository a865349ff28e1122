#pragma once

#include <windows.h>
// windows.h first: the Core Audio headers rely on its types.
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture_endpoints.h"
#include "platform/windows/audio/audio_service_watch.h"
#include "platform/windows/audio/endpoint_arrival_listener.h"
#include "platform/windows/audio/endpoint_mute_watch.h"
#include "platform/windows/auto_reset_event.h"
#include "platform/windows/com_ptr.h"

namespace tarvik::platform {

// Where the endpoint code gets a device enumerator from: the system's MMDeviceEnumerator in the program, a
// fake in tests. An empty pointer means the audio system cannot be reached right now.
using DeviceEnumeratorSource = std::function<ComPtr<IMMDeviceEnumerator>()>;

// The system's MMDeviceEnumerator, or an empty pointer (no audio service, COM not initialised).
ComPtr<IMMDeviceEnumerator> system_device_enumerator();

// A microphone that turned active may still be starting (USB, Bluetooth): its activation or its SetMute
// fails for a moment. It is tried again this often, for this long after it arrived.
inline constexpr std::chrono::milliseconds ARRIVAL_RETRY_PERIOD{250};
inline constexpr std::chrono::seconds ARRIVAL_RETRY_LIMIT{10};
// After the audio service went away under a call, every endpoint is set again this often until the service
// answers, for at most this long; the service manager's notice of its restart does the same at once.
inline constexpr std::chrono::seconds SERVICE_RETRY_PERIOD{1};
inline constexpr std::chrono::seconds SERVICE_RETRY_LIMIT{60};

// The capture endpoints through Windows Core Audio. Lives on the control loop's thread, inside its COM
// apartment; the interfaces it takes never leave that thread. The system's notifications (a device arrived,
// an endpoint's mute changed) come on threads of their own: they only record by endpoint id and set
// change_event(), which the loop waits on; take_changes reports them from the loop's thread. An id is the
// system's endpoint id in UTF-8.
class WindowsCaptureEndpoints final : public CaptureEndpoints {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit WindowsCaptureEndpoints(DeviceEnumeratorSource make_enumerator,
                                     Clock clock = &std::chrono::steady_clock::now);
    ~WindowsCaptureEndpoints() override;

    WindowsCaptureEndpoints(const WindowsCaptureEndpoints&) = delete;
    WindowsCaptureEndpoints& operator=(const WindowsCaptureEndpoints&) = delete;

    void apply_mute(MuteState state) override;
    // Arrivals that are active capture endpoints which can be used (an arrival that cannot be activated yet
    // is tried again while its next try is due, and reported once it can), and mute changes of the endpoints
    // the applies reached. After the audio service came back, every endpoint first gets the state of the last
    // apply anew.
    std::vector<EndpointChange> take_changes() override;
    // An arrival from the last take_changes whose SetMute fails is tried again like one that could not be
    // activated.
    void set_mute(const EndpointId& id, MuteState state) override;

    // Set when the system reported something take_changes should see. Auto-reset.
    HANDLE change_event() const noexcept { return change_->handle(); }

    // When take_changes wants to run again although nothing is reported (a retry); nothing when no retry is
    // pending.
    std::optional<std::chrono::steady_clock::time_point> next_retry() override;

    // The audio service is running again after a stop: the next take_changes sets every endpoint.
    void audio_service_restarted();

    // Watches the audio service through the service manager (the program's endpoints; tests play the
    // restart with audio_service_restarted).
    void watch_audio_service();

    // The listener registered with the system. Exposed so tests can play the system's part: Wine never
    // sends endpoint notifications.
    IMMNotificationClient& arrival_listener() noexcept { return *arrival_listener_; }

  private:
    struct Mic {
        std::wstring id;  // empty when the system would not say
        ComPtr<IMMDevice> device;
        ComPtr<IAudioEndpointVolume> volume;
        bool held = false;  // the volume is the one watched_ holds, activated by an earlier apply
    };
    struct Watched {
        ComPtr<IAudioEndpointVolume> volume;
        ComPtr<EndpointMuteWatch> watch;
        bool listed = false;  // by the apply under way
    };
    struct PendingArrival {
        std::wstring id;
        std::chrono::steady_clock::time_point next_try;
        std::chrono::steady_clock::time_point give_up;
    };
    // An arrival the last take_changes reported, activated, until the loop's set.
    struct ReportedArrival {
        std::wstring id;
        ComPtr<IAudioEndpointVolume> volume;
        std::chrono::steady_clock::time_point give_up;
    };
    enum class Outcome { Usable, Gone, TryAgain };

    // The volume interfaces of every active capture endpoint, in the system's order, then of the default
    // capture endpoint (so that one is set twice). The list is taken anew for every apply, but an endpoint
    // held from an earlier one keeps its interface: activating it and registering its notification again are
    // calls into the audio service, for every endpoint at every press. A failing endpoint is skipped.
    std::vector<Mic> get_mics();
    ComPtr<IAudioEndpointVolume> activate(IMMDevice& device);
    void set_all(MuteState state);
    // Sets `state` on one endpoint; a watched one is told first, so that it does not report the set back.
    HRESULT set_endpoint(const std::wstring& device_id, IAudioEndpointVolume& volume, MuteState state);
    Outcome activate_arrival(const std::wstring& device_id, ComPtr<IAudioEndpointVolume>& volume);
    void report_due_arrivals(std::chrono::steady_clock::time_point now, std::vector<EndpointChange>& changes);
    void report_seen_mutes(std::vector<EndpointChange>& changes);
    void try_again_later(std::wstring device_id, std::chrono::steady_clock::time_point now,
                         std::chrono::steady_clock::time_point give_up);
    void set_again_after_service_loss();

    // Holds `volume` for the endpoint and registers its notification, in place of an interface held for it
    // before (a device that came back under its id brings a new one).
    void watch(const std::wstring& device_id, const ComPtr<IAudioEndpointVolume>& volume, MuteState set);
    // Lets go of every interface held on a device that went away: the system invalidated them.
    void unwatch(const std::wstring& device_id) noexcept;
    void unwatch_all() noexcept;
    void listen_for_arrivals();
    void stop_listening() noexcept;
    // Notes a result: a failure that says the audio service is gone schedules setting every endpoint again.
    HRESULT checked(HRESULT result);
    void retry_if_service_lost(std::chrono::steady_clock::time_point now);

    DeviceEnumeratorSource make_enumerator_;
    Clock clock_;
    std::shared_ptr<AutoResetEvent> change_;
    std::shared_ptr<SeenMutes> seen_mutes_;
    ComPtr<EndpointArrivalListener> arrival_listener_;
    // The enumerator the listener is registered with; it must stay alive for notifications to come.
    ComPtr<IMMDeviceEnumerator> watched_enumerator_;
    bool listening_ = false;
    // Every endpoint the last applies reached that is still there, by id, with its volume notification
    // registered; the next applies use these interfaces.
    std::map<std::wstring, Watched> watched_;
    std::vector<PendingArrival> pending_arrivals_;
    std::vector<ReportedArrival> reported_arrivals_;
    // The state of the last apply, for every endpoint again after the audio service restarted.
    std::optional<MuteState> applied_;
    bool service_lost_ = false;  // set by checked() during a call
    bool service_restarted_ = false;
    std::optional<std::chrono::steady_clock::time_point> service_retry_;
    std::optional<std::chrono::steady_clock::time_point> service_give_up_;
    std::unique_ptr<AudioServiceWatch> service_watch_;
};

// Joins the calling thread, which must be the control loop's, to COM's multithreaded apartment, then makes
// the endpoints object watching the audio service. Core Audio is free-threaded, and a single-threaded
// apartment would oblige the loop to pump window messages that other programs' broadcasts wait on. Throws
// std::runtime_error when COM cannot be initialised: without it no endpoint can ever be reached.
std::unique_ptr<WindowsCaptureEndpoints> make_windows_capture_endpoints();

}  // namespace tarvik::platform
