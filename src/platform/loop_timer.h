#pragma once

#include <chrono>

namespace tarvik::platform {

// Wakes a polling loop on a fixed, absolute schedule: the deadlines are one period apart, counted from the
// timer's making, so the loop's own work between two waits does not stretch its period. A wait that starts
// after its deadline has passed (the work overran the period) returns at once, and the schedule starts anew
// from that moment rather than rushing through the missed deadlines.
class LoopTimer {
  public:
    virtual ~LoopTimer() = default;

    // Blocks until the next deadline. Throws std::runtime_error when the system refuses the wait.
    virtual void wait_next() = 0;
};

}  // namespace tarvik::platform
