#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture_endpoints.h"
#include "platform/linux/loop_wait.h"
#include "platform/linux/pulse_handles.h"

struct pa_source_info;

namespace tarvik::platform {

// The microphones of a PulseAudio server (PipeWire's pulse server serves the same protocol): every source
// that is not the monitor of a sink. One connection, driven by a non-threaded main loop that only the control
// loop's thread iterates. The connection is made without blocking the caller for long and is made again after
// the server went away. Reports the sources that arrive and the ones whose mute the server announces changed
// (looked up once each to tell a microphone from a monitor and to see the state); an id is a source's index
// on the current connection. Given the loop's wait, the main loop is that wait's: the server's notices end
// it.
class PulseCaptureEndpoints final : public CaptureEndpoints, public LoopWait::MainLoop {
  public:
    // An empty `server` lets libpulse choose (PULSE_SERVER, the user's socket, ...).
    explicit PulseCaptureEndpoints(std::string server = {}, std::shared_ptr<LoopWait> wait = nullptr);
    ~PulseCaptureEndpoints() override;

    PulseCaptureEndpoints(const PulseCaptureEndpoints&) = delete;
    PulseCaptureEndpoints& operator=(const PulseCaptureEndpoints&) = delete;

    using Clock = std::chrono::steady_clock;

    void apply_mute(MuteState state) override;
    std::vector<EndpointChange> take_changes() override;
    void set_mute(const EndpointId& id, MuteState state) override;
    std::optional<Clock::time_point> next_retry() override;

    // For the control loop's wait: true once after a notice worth a cycle (a microphone arrived, one's mute
    // was changed from outside, the connection was lost or made) since the last call.
    [[nodiscard]] bool take_wake() override;

    // One round of the main loop: waits for the server's traffic, through `poll` together with the wait's
    // other descriptors, at most until `deadline`, and handles what the server sent.
    void run_round(std::optional<Clock::time_point> deadline, LoopWait::Poll& poll) override;

  private:
    bool is_ready() const;
    void connect_if_due();
    void drop_connection();
    void on_state_change();
    void on_source_added(std::uint32_t index);
    void on_source_changed(std::uint32_t index);
    void set_all_sources();
    static void set_source_unless_monitor(pa_context* context, const pa_source_info* info, int eol,
                                          void* opaque);
    static void report_arrival(pa_context* context, const pa_source_info* info, int eol, void* opaque);
    static void report_mute_change(pa_context* context, const pa_source_info* info, int eol, void* opaque);
    static int poll_through_wait(pollfd* fds, unsigned long count, int timeout_ms, void* opaque);
    void track(pa_operation* operation);
    bool prune_finished_operations();
    void finish_operations(Clock::time_point deadline);
    void iterate_without_blocking();
    void iterate_until(Clock::time_point deadline);

    std::string server_;
    std::shared_ptr<LoopWait> wait_;
    OwnedMainloop mainloop_;
    OwnedContext context_;  // made and dropped on the main loop, so it goes before it
    std::vector<OwnedOperation> in_flight_;
    Clock::time_point last_attempt_{};
    bool attempted_ = false;
    bool connection_lost_ = false;
    // The state of the last apply_mute, for every microphone of a connection made after it.
    std::optional<MuteState> applied_;
    // Each microphone of this connection by index, with the mute this object last set or saw on it: a change
    // notice that finds the same is this object's own set, or not about the mute, and is not reported.
    std::map<std::uint32_t, MuteState> known_;
    std::vector<EndpointChange> changes_;
    bool change_noticed_ = false;
    // The wait's poll during run_round(); the main loop's own poll otherwise (the applies' bounded waits).
    LoopWait::Poll* round_poll_ = nullptr;
};

}  // namespace tarvik::platform
