#include "platform/linux/system/loop_timer_monotonic.h"

#include <time.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace tarvik::platform {
namespace {

PeriodicSchedule::Instant monotonic_now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

}  // namespace

MonotonicLoopTimer::MonotonicLoopTimer(std::chrono::nanoseconds period)
    : schedule_(period, monotonic_now()) {}

void MonotonicLoopTimer::wait_next() {
    const auto wake = schedule_.next_wake(monotonic_now());
    const auto whole_seconds = std::chrono::duration_cast<std::chrono::seconds>(wake);
    const timespec deadline{.tv_sec = static_cast<time_t>(whole_seconds.count()),
                            .tv_nsec = static_cast<long>((wake - whole_seconds).count())};
    // A deadline in the past returns at once; a signal handler's interruption is resumed with the same
    // deadline, which stays right since it is absolute.
    int result = 0;
    while ((result = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr)) == EINTR) {
    }
    if (result != 0) {
        throw std::runtime_error(std::string("the loop's timer failed: ") + std::strerror(result));
    }
}

}  // namespace tarvik::platform
