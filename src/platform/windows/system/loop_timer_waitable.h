#pragma once

#include <windows.h>

#include <chrono>

#include "common/periodic_schedule.h"
#include "platform/loop_timer.h"
#include "platform/windows/unique_handle.h"

namespace tarvik::platform {

// How the timer gets wakes finer than the system's default tick of 15.625 ms, which would end a 20 ms wait
// on the second tick, after about 31 ms.
enum class TimerPrecision {
    // A high-resolution waitable timer (Windows 10 1803 and later): it expires at its due time whatever the
    // tick, and changes nothing for the rest of the system.
    HighResolutionTimer,
    // A plain waitable timer with the process's timer resolution raised to 1 ms for the timer's life: the
    // older systems' way.
    RaisedTickTimer,
};

// A waitable timer (auto-reset) of the `preferred` precision where the system offers it, else a plain one,
// whose user raises the tick (RAISED_TICK_MS) around its waits; `given` says which. Throws
// std::runtime_error when no timer can be made at all.
KernelHandle make_waitable_timer(TimerPrecision preferred, TimerPrecision& given);

inline constexpr UINT RAISED_TICK_MS = 1;

// The loop's timer on Windows: one waitable timer, armed anew for each deadline of an absolute schedule read
// from the performance counter. Made, used and destroyed on one thread.
class WaitableLoopTimer final : public LoopTimer {
  public:
    // Takes `preferred` when the system offers it, else the raised tick. Throws std::runtime_error when no
    // timer can be made at all.
    explicit WaitableLoopTimer(std::chrono::nanoseconds period,
                               TimerPrecision preferred = TimerPrecision::HighResolutionTimer);
    ~WaitableLoopTimer() override;
    WaitableLoopTimer(const WaitableLoopTimer&) = delete;
    WaitableLoopTimer& operator=(const WaitableLoopTimer&) = delete;

    void wait_next() override;

    // What the system gave.
    TimerPrecision precision() const { return precision_; }

  private:
    PeriodicSchedule::Instant now() const;

    KernelHandle timer_;
    TimerPrecision precision_ = TimerPrecision::HighResolutionTimer;
    LARGE_INTEGER counter_frequency_{};
    PeriodicSchedule schedule_;
};

}  // namespace tarvik::platform
