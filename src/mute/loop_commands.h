#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "common/mute_state.h"
#include "platform/instance_control.h"

namespace tarvik {

// The verbs from the command line on their way to the control loop, and the loop's answers on their way
// back. A verb is applied by the loop's thread inside a cycle, like a key press; whoever posted it waits,
// for a bounded time, until the cycle that took it has ended.
class LoopCommands {
  public:
    // Any thread but the loop's: hands `verb` to the loop, runs `wake` so that a waiting loop cycles now, and
    // waits up to `timeout` for the mute state after the cycle that applied it. Nothing when the loop has
    // ended or did not answer in time; a verb left behind by a time-out is still applied.
    std::optional<MuteState> post_and_wait(platform::ControlVerb verb, std::chrono::milliseconds timeout,
                                           const std::function<void()>& wake);

    // The loop's thread: appends the verbs posted since the previous take to `verbs`, oldest first.
    void take(std::vector<platform::ControlVerb>& verbs);

    // The loop's thread, at the end of a cycle that took verbs: the state its decision came to.
    void applied(MuteState state);

    // The loop has ended: every waiter, now and later, gets nothing at once.
    void close();

  private:
    std::mutex lock_;
    std::condition_variable answered_;
    std::vector<platform::ControlVerb> pending_;
    // Verbs are numbered in the order posted; a waiter's verb is answered once `answered_through_` reaches
    // its number.
    std::uint64_t posted_ = 0;
    std::uint64_t taken_through_ = 0;
    std::uint64_t answered_through_ = 0;
    MuteState answered_state_ = MuteState::Muted;
    bool closed_ = false;
};

}  // namespace tarvik
