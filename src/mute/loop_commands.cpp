#include "mute/loop_commands.h"

namespace tarvik {

std::optional<MuteState> LoopCommands::post_and_wait(platform::ControlVerb verb,
                                                     std::chrono::milliseconds timeout,
                                                     const std::function<void()>& wake) {
    std::uint64_t number = 0;
    {
        std::lock_guard guard(lock_);
        if (closed_) {
            return std::nullopt;
        }
        pending_.push_back(verb);
        number = ++posted_;
    }
    // Outside the lock: the wake-up has a lock of its own, and the loop may be taking verbs right now.
    if (wake) {
        wake();
    }
    std::unique_lock guard(lock_);
    const bool answered =
        answered_.wait_for(guard, timeout, [&] { return closed_ || answered_through_ >= number; });
    if (!answered || answered_through_ < number) {
        return std::nullopt;
    }
    return answered_state_;
}

void LoopCommands::take(std::vector<platform::ControlVerb>& verbs) {
    std::lock_guard guard(lock_);
    verbs.insert(verbs.end(), pending_.begin(), pending_.end());
    pending_.clear();
    taken_through_ = posted_;
}

void LoopCommands::applied(MuteState state) {
    {
        std::lock_guard guard(lock_);
        answered_through_ = taken_through_;
        answered_state_ = state;
    }
    answered_.notify_all();
}

void LoopCommands::close() {
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        pending_.clear();
    }
    answered_.notify_all();
}

}  // namespace tarvik
