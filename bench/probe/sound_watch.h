#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvik::bench {

using Clock = std::chrono::steady_clock;

// The sound server as an outside observer sees it: the mute state of the named sources, each change stamped
// with the moment its change event arrived. Runs libpulse's threaded main loop; every method may be called
// from the probe's own thread.
class SoundWatch {
  public:
    explicit SoundWatch(std::vector<std::string> source_names);
    ~SoundWatch();
    SoundWatch(const SoundWatch&) = delete;
    SoundWatch& operator=(const SoundWatch&) = delete;

    // Waits until every watched source has `muted`; returns the arrival time of the change event that
    // completed it (the present time when they already were), or nothing at the deadline.
    std::optional<Clock::time_point> wait_all(bool muted, Clock::time_point deadline);

    // True when every watched source has `muted` now.
    bool all_are(bool muted);

    // Sets every watched source to `muted` (the set-up before a measurement, not part of one).
    void set_all(bool muted);

  private:
    struct SourceState {
        bool known = false;
        bool muted = false;
        Clock::time_point changed_at{};
    };

    static void on_context_state(pa_context* context, void* self);
    static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                         void* self);
    static void on_source_info(pa_context* context, const pa_source_info* info, int eol, void* self);
    void wait_operation(pa_operation* operation);
    bool all_are_locked(bool muted) const;

    std::set<std::string> names_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    pa_context* context_ = nullptr;
    // The state is written by libpulse's thread and waited for by the probe's.
    std::mutex state_mutex_;
    std::condition_variable state_changed_;
    // Guarded by state_mutex_: the arrival time of the last change event per source index.
    std::map<std::uint32_t, Clock::time_point> event_at_;
    std::map<std::string, SourceState> sources_;
};

}  // namespace tarvik::bench
