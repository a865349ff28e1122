#pragma once

#include <chrono>

namespace tarvik {

// The deadlines of a loop that runs once per period on an absolute schedule. Instants are read from one
// monotonic clock, as the time since that clock's own origin, so each system can use its most precise clock.
class PeriodicSchedule {
  public:
    using Instant = std::chrono::nanoseconds;

    // The first deadline is one period after `start`.
    PeriodicSchedule(std::chrono::nanoseconds period, Instant start);

    // The instant to wake at, for a wait that begins at `now`, and the schedule moved on by one period. When
    // `now` is already past the deadline the wake is `now` itself and the next deadline is one period later:
    // after an overrun the loop goes on at once and does not run a burst of cycles to catch up.
    Instant next_wake(Instant now);

  private:
    std::chrono::nanoseconds period_;
    Instant deadline_;
};

}  // namespace tarvik
