#pragma once

#include <chrono>

#include "common/periodic_schedule.h"
#include "platform/loop_timer.h"

namespace tarvik::platform {

// The loop's timer on Linux: sleeps until each deadline of an absolute schedule on the monotonic clock, so
// neither the cycle's work nor the wake's own latency adds up from one period to the next.
class MonotonicLoopTimer final : public LoopTimer {
  public:
    explicit MonotonicLoopTimer(std::chrono::nanoseconds period);

    void wait_next() override;

  private:
    PeriodicSchedule schedule_;
};

}  // namespace tarvik::platform
