#include "mute/loop_commands.h"

#include <algorithm>

namespace tarvik {

LoopCommands::Answer LoopCommands::post_and_wait(platform::ControlVerb verb,
                                                 std::chrono::milliseconds timeout,
                                                 const std::function<void()>& wake) {
    using Outcome = Answer::Outcome;
    std::uint64_t number = 0;
    {
        std::lock_guard guard(lock_);
        if (closed_) {
            return {Outcome::LoopEnded, MuteState::Muted};
        }
        number = ++posted_;
        pending_.emplace_back(number, verb);
    }
    // Outside the lock: the wake-up has a lock of its own, and the loop may be taking verbs right now.
    if (wake) {
        wake();
    }
    std::unique_lock guard(lock_);
    answered_.wait_for(guard, timeout, [&] { return closed_ || answered_through_ >= number; });
    if (answered_through_ >= number) {
        return {Outcome::Applied, answered_state_};
    }
    if (closed_) {
        return {Outcome::LoopEnded, MuteState::Muted};
    }
    if (number > taken_through_) {
        std::erase_if(pending_, [number](const auto& posted) { return posted.first == number; });
        return {Outcome::Withdrawn, MuteState::Muted};
    }
    return {Outcome::StillApplying, MuteState::Muted};
}

void LoopCommands::take(std::vector<platform::ControlVerb>& verbs) {
    std::lock_guard guard(lock_);
    for (const auto& posted : pending_) {
        verbs.push_back(posted.second);
    }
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

bool LoopCommands::ended() {
    std::lock_guard guard(lock_);
    return closed_;
}

}  // namespace tarvik
