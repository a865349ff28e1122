#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include "platform/loop_timer.h"

namespace tarvik::fake {

// A timer that never blocks: it counts its waits and runs the test's `on_wait`, which can stop the loop.
class FakeLoopTimer final : public platform::LoopTimer {
  public:
    explicit FakeLoopTimer(std::chrono::nanoseconds timer_period) : period(timer_period) {}

    void wait_next() override {
        ++waits;
        if (on_wait) {
            on_wait();
        }
    }

    std::chrono::nanoseconds period;
    std::atomic<int> waits{0};
    std::function<void()> on_wait;
};

}  // namespace tarvik::fake
