#include "platform/windows/system/loop_timer_waitable.h"

#include <timeapi.h>

#include <stdexcept>
#include <string>

namespace tarvik::platform {
namespace {

// Not in every SDK's headers yet; the value is the one the system documents.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
constexpr DWORD CREATE_WAITABLE_TIMER_HIGH_RESOLUTION = 0x00000002;
#endif

HANDLE make_timer(DWORD flags) {
    return CreateWaitableTimerExW(nullptr, nullptr, flags, TIMER_MODIFY_STATE | SYNCHRONIZE);
}

LARGE_INTEGER counter_frequency() {
    LARGE_INTEGER frequency{};
    QueryPerformanceFrequency(&frequency);
    return frequency;
}

}  // namespace

KernelHandle make_waitable_timer(TimerPrecision preferred, TimerPrecision& given) {
    HANDLE timer = nullptr;
    given = preferred;
    if (preferred == TimerPrecision::HighResolutionTimer) {
        // Systems before Windows 10 1803 refuse the flag with ERROR_INVALID_PARAMETER.
        timer = make_timer(CREATE_WAITABLE_TIMER_HIGH_RESOLUTION);
    }
    if (timer == nullptr) {
        given = TimerPrecision::RaisedTickTimer;
        timer = make_timer(0);
        if (timer == nullptr) {
            throw std::runtime_error("cannot make the loop's timer (error " + std::to_string(GetLastError()) +
                                     ")");
        }
    }
    return KernelHandle(timer);
}

WaitableLoopTimer::WaitableLoopTimer(std::chrono::nanoseconds period, TimerPrecision preferred)
    : counter_frequency_(counter_frequency()), schedule_(period, now()) {
    timer_ = make_waitable_timer(preferred, precision_);
    if (precision_ == TimerPrecision::RaisedTickTimer) {
        timeBeginPeriod(RAISED_TICK_MS);
    }
}

WaitableLoopTimer::~WaitableLoopTimer() {
    if (precision_ == TimerPrecision::RaisedTickTimer) {
        timeEndPeriod(RAISED_TICK_MS);
    }
}

void WaitableLoopTimer::wait_next() {
    const auto start = now();
    const auto remaining = schedule_.next_wake(start) - start;
    if (remaining <= std::chrono::nanoseconds::zero()) {
        return;
    }
    // A negative due time is relative, in 100 ns units; rounded up so that the wake is never early.
    LARGE_INTEGER due{};
    due.QuadPart = -((remaining.count() + 99) / 100);
    if (!SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) {
        throw std::runtime_error("the loop's timer failed (error " + std::to_string(GetLastError()) + ")");
    }
    // Alertable, so that the audio service's restart notice (an APC to this thread) is taken while polling.
    DWORD result = WAIT_IO_COMPLETION;
    while (result == WAIT_IO_COMPLETION) {
        result = WaitForSingleObjectEx(timer_.get(), INFINITE, TRUE);
    }
    if (result != WAIT_OBJECT_0) {
        throw std::runtime_error("the loop's timer failed (error " + std::to_string(GetLastError()) + ")");
    }
}

PeriodicSchedule::Instant WaitableLoopTimer::now() const {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    // In two steps, so that a counter that has run for days does not overflow when scaled to nanoseconds.
    const long long per_second = counter_frequency_.QuadPart;
    const long long whole_seconds = counter.QuadPart / per_second;
    const long long rest = counter.QuadPart % per_second;
    return std::chrono::seconds(whole_seconds) +
           std::chrono::nanoseconds(rest * 1'000'000'000LL / per_second);
}

}  // namespace tarvik::platform
