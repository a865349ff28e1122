#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/ui_loop.h"

namespace tarvik::fake {

// A UI loop the test turns by hand: posted actions and timers wait until the test runs them. The failure
// counters make the next posts or timer starts throw, as a real loop does when the system refuses.
class FakeUiLoop final : public platform::UiLoop {
  public:
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> action;
    };

    // Thread-safe, as the real loops are.
    void post(std::function<void()> action) override {
        std::lock_guard lock(post_lock);
        if (failing_posts > 0) {
            --failing_posts;
            throw std::runtime_error("cannot post to the UI thread");
        }
        posted.push_back(std::move(action));
    }
    void start_timer(std::chrono::milliseconds delay, std::function<void()> action) override {
        if (failing_timer_starts > 0) {
            --failing_timer_starts;
            throw std::runtime_error("cannot start a UI timer");
        }
        timers.push_back({delay, std::move(action)});
    }
    void run() override { run_posted(); }
    void stop() override { stopped = true; }

    // Runs what was posted, including what those actions post in turn.
    void run_posted() {
        while (true) {
            std::function<void()> action;
            {
                std::lock_guard lock(post_lock);
                if (posted.empty()) {
                    return;
                }
                action = std::move(posted.front());
                posted.pop_front();
            }
            action();
        }
    }

    // Fires every timer started so far, in the order started.
    void fire_timers() {
        auto due = std::move(timers);
        timers.clear();
        for (auto& timer : due) {
            timer.action();
        }
    }

    std::mutex post_lock;
    std::deque<std::function<void()>> posted;
    std::vector<Timer> timers;
    bool stopped = false;
    int failing_posts = 0;  // guarded by post_lock
    int failing_timer_starts = 0;
};

}  // namespace tarvik::fake
