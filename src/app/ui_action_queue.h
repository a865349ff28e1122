#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/ui_loop.h"

namespace tarvik {

// post_to_ui: actions for the UI thread from any thread, each after at least its delay. Actions due at the
// same time run in posting order, so actions posted with the same delay keep their order; a failing action
// ends only itself. The platform loop supplies only "run this soon" and one-shot timers; when either of them
// fails, the actions stay queued and run on a later turn of the loop.
class UiActionQueue {
  public:
    using Clock = std::chrono::steady_clock;

    explicit UiActionQueue(platform::UiLoop& loop, std::function<Clock::time_point()> now = &Clock::now);

    // Any thread, the UI thread included, also before the loop runs. Returns at once.
    void post_to_ui(std::chrono::milliseconds delay, std::function<void()> action);

  private:
    using Key = std::pair<Clock::time_point, std::uint64_t>;  // (due, posting sequence)

    void wake_up();          // any thread
    void run_due_actions();  // UI thread
    void arm_timer();        // UI thread

    platform::UiLoop& loop_;
    std::function<Clock::time_point()> now_;

    std::mutex mutex_;
    std::map<Key, std::function<void()>> pending_;
    std::uint64_t next_sequence_ = 0;

    // UI thread only: the due time of the timer that is running, if any.
    std::optional<Clock::time_point> armed_timer_due_;
};

}  // namespace tarvik
