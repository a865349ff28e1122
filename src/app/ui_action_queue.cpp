#include "app/ui_action_queue.h"

#include <algorithm>
#include <vector>

namespace tarvik {

UiActionQueue::UiActionQueue(platform::UiLoop& loop, std::function<Clock::time_point()> now)
    : loop_(loop), now_(std::move(now)) {}

void UiActionQueue::post_to_ui(std::chrono::milliseconds delay, std::function<void()> action) {
    {
        std::lock_guard lock(mutex_);
        const auto due = now_() + std::max(delay, std::chrono::milliseconds::zero());
        pending_.emplace(Key{due, next_sequence_++}, std::move(action));
    }
    // Every post wakes the UI thread once; there it runs what is due and arms a timer for the rest. Timers
    // may only be started on the UI thread, hence the detour even for delayed actions.
    wake_up();
}

void UiActionQueue::wake_up() {
    try {
        loop_.post([this] { run_due_actions(); });
    } catch (...) {
        // The action stays pending: any later wake-up (the next post, a timer) runs everything that is due.
    }
}

void UiActionQueue::run_due_actions() {
    // Take only what is due now: an action posted by one of these runs on a later turn of the loop, never
    // inside the action that posted it.
    std::vector<std::function<void()>> due_actions;
    {
        std::lock_guard lock(mutex_);
        const auto now = now_();
        const auto first_not_due = pending_.lower_bound(Key{now, UINT64_MAX});
        for (auto it = pending_.begin(); it != first_not_due; ++it) {
            due_actions.push_back(std::move(it->second));
        }
        pending_.erase(pending_.begin(), first_not_due);
    }
    for (auto& action : due_actions) {
        try {
            action();
        } catch (...) {
            // A failing action ends only itself; the loop and the other actions go on.
        }
    }
    arm_timer();
}

void UiActionQueue::arm_timer() {
    Clock::time_point earliest;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) {
            return;
        }
        earliest = pending_.begin()->first.first;
    }
    if (armed_timer_due_ && *armed_timer_due_ <= earliest) {
        return;  // the running timer comes first and re-arms when it fires
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(earliest - now_());
    try {
        loop_.start_timer(std::max(wait, std::chrono::milliseconds(0)), [this, earliest] {
            if (armed_timer_due_ == earliest) {
                armed_timer_due_.reset();
            }
            run_due_actions();
        });
    } catch (...) {
        // Without a timer the pending actions would wait for a post that may never come. Turning the loop
        // once more runs what has become due and tries the timer again; a loop that cannot start timers thus
        // polls, which costs time on the UI thread but never loses an action.
        wake_up();
        return;
    }
    // Only a timer that really runs counts: marking it before the start would let a failed start hold back
    // every later timer.
    armed_timer_due_ = earliest;
}

}  // namespace tarvik
