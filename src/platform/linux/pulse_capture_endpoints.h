#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture_endpoints.h"

struct pa_mainloop;
struct pa_context;
struct pa_operation;
struct pa_source_info;

namespace tarvik::platform {

// The microphones of a PulseAudio server (PipeWire's pulse server serves the same protocol). One connection,
// driven by a non-threaded main loop that only the control loop's thread iterates. The connection is made
// without blocking the caller for long and is made again after the server went away.
class PulseCaptureEndpoints final : public CaptureEndpoints {
  public:
    // An empty `server` lets libpulse choose (PULSE_SERVER, the user's socket, ...).
    explicit PulseCaptureEndpoints(std::string server = {});
    ~PulseCaptureEndpoints() override;

    PulseCaptureEndpoints(const PulseCaptureEndpoints&) = delete;
    PulseCaptureEndpoints& operator=(const PulseCaptureEndpoints&) = delete;

    void apply_mute(bool is_muted) override;
    void apply_mute_to_arrivals(bool is_muted) override;

  private:
    using Clock = std::chrono::steady_clock;

    bool is_ready() const;
    void connect_if_due();
    void drop_connection();
    void on_state_change();
    void on_source_added(std::uint32_t index);
    void mute_all_sources();
    static void set_source_unless_monitor(pa_context* context, const pa_source_info* info, int eol,
                                          void* opaque);
    void track(pa_operation* operation);
    bool prune_finished_operations();
    void iterate_without_blocking();
    void iterate_until(Clock::time_point deadline);

    std::string server_;
    pa_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    std::vector<pa_operation*> in_flight_;
    Clock::time_point last_attempt_{};
    bool attempted_ = false;
    bool connection_lost_ = false;
    bool target_muted_ = true;
    bool has_target_ = false;
};

// The control loop's factory: never blocks for long, also when no server runs.
std::unique_ptr<CaptureEndpoints> make_pulse_capture_endpoints();

}  // namespace tarvik::platform
