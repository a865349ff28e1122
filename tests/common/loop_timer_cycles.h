#pragma once

#include <chrono>
#include <memory>
#include <thread>

#include "platform/loop_timer.h"

namespace tarvik::testing_support {

// The cycle period under test, a run of a few seconds, and a cycle that does some work of its own.
inline constexpr std::chrono::milliseconds LOOP_PERIOD{20};
inline constexpr std::chrono::seconds LOOP_RUN{3};
inline constexpr std::chrono::milliseconds LOOP_CYCLE_WORK{5};

// An honest 20 ms schedule gives 150 cycles in 3 s, at most one more since the timer counts from its making.
inline constexpr int MOST_LOOP_CYCLES = 151;

// How many cycles ran in LOOP_RUN, each doing LOOP_CYCLE_WORK (a sleep) before its wait: the loop on the
// timer under test, and at the same time, under the same load, a reference loop that sleeps 20 ms after its
// work, as the loop did before it had a timer.
struct LoopCycles {
    int on_timer = 0;
    int sleeping = 0;
};

// The timer's loop must beat the reference by 15 %. A machine that keeps time gives the reference at most
// 3000 / 25 = 120 cycles (every cycle lasts its work plus 20 ms), so the timer needs 138 of its 150 there; a
// loop that sleeps after its work, or a wait rounded up to the 15.625 ms system tick (96 cycles), cannot
// pass. Measured against the reference rather than against 150 alone because a crowded machine (and under
// Wine the wineserver, which every wait needs) can keep any thread from running for longer than a period:
// both loops then lose cycles, the timer's loop one whole period per such delay, the sleeping loop its full
// delay.
inline bool beats_sleeping_loop(const LoopCycles& cycles) {
    return cycles.on_timer * 100 >= cycles.sleeping * 115;
}

template <typename MakeTimer>
LoopCycles count_loop_cycles(const MakeTimer& make_timer) {
    LoopCycles cycles;
    const auto start = std::chrono::steady_clock::now();
    std::thread reference([&] {
        while (std::chrono::steady_clock::now() - start < LOOP_RUN) {
            std::this_thread::sleep_for(LOOP_CYCLE_WORK);
            std::this_thread::sleep_for(LOOP_PERIOD);
            ++cycles.sleeping;
        }
    });
    const auto timer = make_timer();
    while (std::chrono::steady_clock::now() - start < LOOP_RUN) {
        std::this_thread::sleep_for(LOOP_CYCLE_WORK);
        timer->wait_next();
        ++cycles.on_timer;
    }
    reference.join();
    return cycles;
}

}  // namespace tarvik::testing_support
