#pragma once

#include <chrono>
#include <optional>

#include "platform/loop_events.h"

namespace tarvik {

// The push-to-talk key over time, in push-to-talk mode: the microphones open while it is held, and for the
// release delay after it was let go (a new press within the delay keeps them open); with taps toggling, a
// press shorter than PTT_TAP_LIMIT is a toggle press instead of a hold.
//
// A press opens the microphones at once, tap or not: whether it will be a tap is known only at its release,
// and speech must never be clipped while waiting for that. A tap's release inverts the latch and is not
// delayed (it is a toggle press), so the microphones then stay open when the latch is now set and close at
// once when it is not. Durations are measured between the cycles that saw the key go down and up.
class LoopPushToTalk {
  public:
    using TimePoint = platform::LoopEvents::Clock::time_point;

    struct Options {
        std::chrono::milliseconds release_delay{0};
        bool tap_toggles = false;
    };

    struct Outcome {
        // The key holds the microphones open: held, or released within the delay.
        bool open = false;
        // The press that ended in this cycle was a tap: the latch is to be inverted.
        bool tap = false;
    };

    // One cycle at `now` with the key `held` or not.
    Outcome cycle(bool held, TimePoint now, const Options& options);

    // Out of push-to-talk mode, and at a mute that is never delayed (the mute hotkey): no press and no delay
    // running, so a key still held counts as a new press.
    void reset();
    // Only the running delay ends; a key still held keeps its press.
    void end_release_delay() { open_until_.reset(); }

    // When the running release delay ends: the one deadline the loop's wait needs for it.
    std::optional<TimePoint> release_deadline() const { return open_until_; }

  private:
    std::optional<TimePoint> pressed_at_;
    std::optional<TimePoint> open_until_;
};

}  // namespace tarvik
