#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct pa_simple;

#include "support/sound_watch.h"

namespace tarvik::bench {

// Tones are dated on the microphones' watch's clock, so that the two compare.
using watch::Clock;

// Listens to a monitor source and notes when each tone begins: the first loud sample after a stretch of
// silence, dated by when the chunk holding it arrived minus the stream's latency and the samples after it.
class ToneWatch {
  public:
    explicit ToneWatch(const std::string& monitor_source);
    ~ToneWatch();
    ToneWatch(const ToneWatch&) = delete;
    ToneWatch& operator=(const ToneWatch&) = delete;

    // The first tone that began at or after `since`, if one did.
    std::optional<Clock::time_point> first_onset_after(Clock::time_point since);

  private:
    void listen();

    pa_simple* stream_ = nullptr;
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    std::vector<Clock::time_point> onsets_;
    std::thread thread_;
};

}  // namespace tarvik::bench
