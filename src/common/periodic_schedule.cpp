/*
 * Computes wake times from one stored deadline.
 */
#include "common/periodic_schedule.h"

namespace tarvik {

PeriodicSchedule::PeriodicSchedule(std::chrono::nanoseconds period, Instant start)
    : period_(period), deadline_(start + period) {}

PeriodicSchedule::Instant PeriodicSchedule::next_wake(Instant now) {
    // With period 10 and deadline 20, now = 27 wakes at 27 and sets 37.
    const Instant wake = deadline_ < now ? now : deadline_;
    deadline_ = wake + period_;
    return wake;
}

}  // namespace tarvik
