#pragma once

#include <chrono>
#include <thread>
#include <vector>

#include "platform/loop_timer.h"

namespace tarvik::testing_support {

// The cycle period under test, a run of a few seconds, and a cycle that does some work of its own.
inline constexpr std::chrono::milliseconds LOOP_PERIOD{20};
inline constexpr std::chrono::seconds LOOP_RUN{3};
inline constexpr std::chrono::milliseconds LOOP_CYCLE_WORK{5};

// The cycles an honest 20 ms schedule gives in 3 s: 150, and at most one more, since the timer counts from
// its making. The floor is set by the fault to reject, not by the machine: with this cycle's work every cycle
// of a loop that sleeps 20 ms after its work lasts at least 25 ms, so it can never reach more than
// 3000 / 25 + 1 = 121 cycles (a wait rounded up to the 15.625 ms system tick gives about 96). Above that
// floor the honest timer has 25 cycles of slack: it loses one only when its thread is kept from running for
// more than a whole period (the schedule then starts anew rather than catching up), which a machine crowded
// with builds does now and then; under Wine every timer wait also needs the wineserver to be scheduled.
inline constexpr int FEWEST_LOOP_CYCLES = 125;
inline constexpr int MOST_LOOP_CYCLES = 151;

// Runs a loop on a timer from `make_timer` for LOOP_RUN, each cycle doing LOOP_CYCLE_WORK of sleeping before
// its wait, and returns how many cycles ran; up to three runs, until one reaches the floor. A retry cannot
// hide the fault the floor rejects, which stays below it in every run; it only spares the test a moment when
// the machine was too busy to keep any 20 ms period.
template <typename MakeTimer>
std::vector<int> count_loop_cycles(const MakeTimer& make_timer) {
    std::vector<int> counts;
    while (counts.size() < 3 && (counts.empty() || counts.back() < FEWEST_LOOP_CYCLES)) {
        const auto made_at = std::chrono::steady_clock::now();
        const auto timer = make_timer();
        int cycles = 0;
        while (std::chrono::steady_clock::now() - made_at < LOOP_RUN) {
            std::this_thread::sleep_for(LOOP_CYCLE_WORK);
            timer->wait_next();
            ++cycles;
        }
        counts.push_back(cycles);
    }
    return counts;
}

}  // namespace tarvik::testing_support
