#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/mute_state.h"
#include "platform/instance_control.h"

namespace tarvik {

// The verbs from the command line on their way to the control loop, and the loop's answers on their way
// back. A verb is applied by the loop's thread inside a cycle, like a key press; whoever posted it waits,
// for a bounded time, until the cycle that took it has ended.
class LoopCommands {
  public:
    // What became of one posted verb.
    struct Answer {
        enum class Outcome {
            Applied,        // `state` is the target after the cycle that applied it
            Withdrawn,      // not taken within the wait: taken back, so it is never applied
            StillApplying,  // taken by a cycle that had not ended within the wait: it will be applied
            LoopEnded,      // the loop has ended: nothing was or will be applied
        };
        Outcome outcome = Outcome::LoopEnded;
        MuteState state = MuteState::Muted;

        bool operator==(const Answer&) const = default;
    };

    // Any thread but the loop's: hands `verb` to the loop, runs `wake` so that a waiting loop cycles now, and
    // waits up to `timeout` for the cycle that takes it to end. A verb still waiting to be taken when the
    // time is up is withdrawn under the same lock as the loop's take: either the loop has it or it never
    // will, so that whoever posted it is never told "failed" for a change that happens later.
    Answer post_and_wait(platform::ControlVerb verb, std::chrono::milliseconds timeout,
                         const std::function<void()>& wake);

    // The loop's thread: appends the verbs posted since the previous take to `verbs`, oldest first.
    void take(std::vector<platform::ControlVerb>& verbs);

    // The loop's thread, at the end of a cycle that took verbs: the state its decision came to.
    void applied(MuteState state);

    // The loop has ended: every waiter, now and later, is told so at once.
    void close();
    // Any thread: close() was called.
    bool ended();

  private:
    std::mutex lock_;
    std::condition_variable answered_;
    // Posted, not yet taken, each with its number.
    std::vector<std::pair<std::uint64_t, platform::ControlVerb>> pending_;
    // Verbs are numbered in the order posted; a waiter's verb is answered once `answered_through_` reaches
    // its number.
    std::uint64_t posted_ = 0;
    std::uint64_t taken_through_ = 0;
    std::uint64_t answered_through_ = 0;
    MuteState answered_state_ = MuteState::Muted;
    bool closed_ = false;
};

}  // namespace tarvik
