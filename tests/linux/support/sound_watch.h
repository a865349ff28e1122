#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarvik::watch {

using Clock = std::chrono::steady_clock;

enum class SourceState { Absent, Open, Muted };

// What a watch tells as it happens, on libpulse's thread, in order: a server answered; the watched sources'
// states (in the order they were named) once the server has listed them and after every change; the server
// went away.
struct SoundWatchListener {
    std::function<void()> connected;
    std::function<void(const std::vector<std::pair<std::string, SourceState>>&)> changed;
    std::function<void()> disconnected;
};

// The sound server at `server` (PULSE_SERVER's when empty) as an outside observer sees it: the mute state of
// the named sources, each change stamped with the moment its change event arrived, through restarts of the
// server (it connects again within milliseconds of one answering). Runs libpulse's threaded main loop; every
// method may be called from any other thread.
class SoundWatch {
  public:
    explicit SoundWatch(std::vector<std::string> source_names, SoundWatchListener listener = {},
                        std::string server = {});
    ~SoundWatch();
    SoundWatch(const SoundWatch&) = delete;
    SoundWatch& operator=(const SoundWatch&) = delete;

    // Waits until a server has listed every watched source; false at the deadline.
    bool wait_present(Clock::time_point deadline);

    // Waits until every watched source has `muted`; returns the arrival time of the change event that
    // completed it (the present time when they already were), or nothing at the deadline.
    std::optional<Clock::time_point> wait_all(bool muted, Clock::time_point deadline);

    // True when every watched source has `muted` now.
    bool all_are(bool muted);

    // Sets every watched source to `muted` (the set-up before a measurement, not part of one).
    void set_all(bool muted);

  private:
    struct Source {
        SourceState state = SourceState::Absent;
        std::uint32_t index = PA_INVALID_INDEX;
        Clock::time_point changed_at{};
    };

    // All of these run on libpulse's thread.
    void connect();
    void release_context();
    void schedule_retry();
    static void on_context_state(pa_context* context, void* self);
    static void on_retry(pa_mainloop_api* api, pa_time_event* event, const struct timeval* when, void* self);
    static void on_event(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index,
                         void* self);
    static void on_listed_source(pa_context* context, const pa_source_info* info, int eol, void* self);
    static void on_source_info(pa_context* context, const pa_source_info* info, int eol, void* self);
    void note_source(const pa_source_info& info);
    void report();

    void wait_operation(pa_operation* operation);
    bool all_are_locked(bool muted) const;

    std::vector<std::string> names_;
    SoundWatchListener listener_;
    std::string server_;
    pa_threaded_mainloop* mainloop_ = nullptr;
    // Only libpulse's thread touches these after the start.
    pa_context* context_ = nullptr;
    bool ready_ = false;
    bool retry_pending_ = false;
    std::optional<std::vector<std::pair<std::string, SourceState>>> last_reported_;
    // The state is written by libpulse's thread and waited for by the others.
    std::mutex state_mutex_;
    std::condition_variable state_changed_;
    // Guarded by state_mutex_: whether the server has listed the sources since it answered, the arrival time
    // of the last change event per source index, and the watched sources.
    bool listed_ = false;
    std::map<std::uint32_t, Clock::time_point> event_at_;
    std::map<std::string, Source> sources_;
};

}  // namespace tarvik::watch
