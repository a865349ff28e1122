// Measures, on the system it runs on, what the Windows figures of the performance notes report: the control
// loop's period with a plain 20 ms sleep after each cycle and with the loop's timer, and how long after the
// applied change a beep thread begins to run. Prints one line per figure; not a test.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "app/process_control.h"
#include "platform/windows/system/loop_timer_waitable.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto RUN = 3s;
constexpr int BEEP_STARTS = 300;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct LoopFigures {
    int cycles = 0;
    double mean_ms = 0;
    double max_ms = 0;
};

// A loop over RUN whose cycles do nothing but wait, as the steady-state cycle nearly does.
template <typename Wait>
LoopFigures run_loop(Wait wait) {
    LoopFigures figures;
    const auto start = Clock::now();
    auto previous = start;
    Clock::duration longest{};
    while (Clock::now() - start < RUN) {
        wait();
        const auto now = Clock::now();
        longest = std::max(longest, now - previous);
        previous = now;
        ++figures.cycles;
    }
    figures.mean_ms = ms(previous - start) / figures.cycles;
    figures.max_ms = ms(longest);
    return figures;
}

void print_loop(const char* name, const LoopFigures& f) {
    std::printf("%-44s %4d cycles in 3 s, mean period %.2f ms, longest %.2f ms\n", name, f.cycles, f.mean_ms,
                f.max_ms);
}

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// From the call that starts a beep thread, as the control loop makes it right after applying a change, to
// the first instruction of that thread; `reusable` takes a parked thread, as the beeps do, else a new one.
void probe_beep_thread_start(bool reusable) {
    tarvik::SystemProcessControl process;
    std::mutex mutex;
    std::condition_variable started;
    std::vector<double> start_ms;
    std::vector<double> call_ms;
    for (int i = 0; i < BEEP_STARTS; ++i) {
        bool running = false;
        Clock::time_point began_at;
        const auto asked_at = Clock::now();
        auto body = [&] {
            const auto now = Clock::now();
            std::lock_guard lock(mutex);
            began_at = now;
            running = true;
            started.notify_one();
        };
        if (reusable) {
            process.start_reusable_thread(body);
        } else {
            process.start_background_thread(body);
        }
        const auto returned_at = Clock::now();
        std::unique_lock lock(mutex);
        started.wait(lock, [&] { return running; });
        start_ms.push_back(ms(began_at - asked_at));
        call_ms.push_back(ms(returned_at - asked_at));
        lock.unlock();
        // Spaced a loop period apart, like changes, once the earlier beep's thread has had its moment to
        // park.
        std::this_thread::sleep_for(20ms);
    }
    const char* thread = reusable ? "parked thread" : "new thread";
    std::printf("beep on a %-14s running after     p50 %.3f ms, p99 %.3f ms, max %.3f ms (%d starts)\n",
                thread, percentile(start_ms, 0.5), percentile(start_ms, 0.99), percentile(start_ms, 1.0),
                BEEP_STARTS);
    std::printf("beep on a %-14s loop blocked for  p50 %.3f ms, p99 %.3f ms, max %.3f ms\n", thread,
                percentile(call_ms, 0.5), percentile(call_ms, 0.99), percentile(call_ms, 1.0));
}

}  // namespace

int main() {
    print_loop("sleep_for(20 ms) after each cycle", run_loop([] { std::this_thread::sleep_for(20ms); }));
    for (const auto precision : {tarvik::platform::TimerPrecision::HighResolutionTimer,
                                 tarvik::platform::TimerPrecision::RaisedTickTimer}) {
        tarvik::platform::WaitableLoopTimer timer(20ms, precision);
        const bool high = timer.precision() == tarvik::platform::TimerPrecision::HighResolutionTimer;
        print_loop(
            high ? "loop timer, high-resolution waitable timer" : "loop timer, 1 ms tick + waitable timer",
            run_loop([&] { timer.wait_next(); }));
    }
    probe_beep_thread_start(false);
    probe_beep_thread_start(true);
    return 0;
}
