#pragma once

#include <chrono>
#include <thread>

#include "platform/loop_timer.h"

namespace tarvik::testing_support {

// The cycle period under test, a run of a few seconds, and a cycle that does some work of its own.
inline constexpr std::chrono::milliseconds LOOP_PERIOD{20};
inline constexpr std::chrono::seconds LOOP_RUN{3};
inline constexpr std::chrono::milliseconds LOOP_CYCLE_WORK{5};

// The cycles an honest 20 ms schedule gives in 3 s, within what a busy machine can take from it. The timer
// counts from its making, so at most one cycle more than 150 fits. Fewer come only when the loop's thread is
// kept from running for more than a whole period, which costs that cycle (the schedule starts anew rather
// than catching up); the floor allows ten such losses. It still rejects the faults that matter: a sleep of
// 20 ms after each cycle gives at most 3000 / (20 + 5) = 120 cycles with this cycle's work, and a wait
// rounded up to the 15.625 ms system tick gives 3000 / 31.25 = 96.
inline constexpr int FEWEST_LOOP_CYCLES = 140;
inline constexpr int MOST_LOOP_CYCLES = 151;

// Runs a loop on `timer`, which must have been made just before, for LOOP_RUN, each cycle doing
// LOOP_CYCLE_WORK of sleeping before its wait; returns how many cycles ran.
inline int count_loop_cycles(platform::LoopTimer& timer, std::chrono::steady_clock::time_point made_at) {
    int cycles = 0;
    while (std::chrono::steady_clock::now() - made_at < LOOP_RUN) {
        std::this_thread::sleep_for(LOOP_CYCLE_WORK);
        timer.wait_next();
        ++cycles;
    }
    return cycles;
}

}  // namespace tarvik::testing_support
