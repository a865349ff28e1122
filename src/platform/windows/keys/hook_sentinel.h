#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <vector>

#include "platform/windows/keys/key_stroke.h"

namespace tarvik::platform {

// Tells from a second stream of key events whether the keyboard hook still delivers, and carries the keys
// while it does not.
//
// Windows removes a low-level hook whose procedure once answered too slowly (after sleep, on lock and unlock,
// under load), and says nothing: no error, no message, the hook's events just stop. A Raw Input registration
// is never removed, so every raw key event should come from the hook as well. A raw event that the hook has
// not delivered within GRACE means the hook is gone: the caller installs a new one, and the events that
// waited are passed on so that the press that showed it still counts. While the hook is presumed gone, raw
// events are passed on at once; the first event the hook delivers again ends that.
//
// Both streams come on one thread, in an order this class does not rely on: the system calls the hook before
// it posts the raw input, but a hook call can be still on its way when the raw input is read. A stroke is
// one physical event whichever stream brings it first; a copy that comes later from the other stream is
// matched and never passed on twice (a down passed twice around its up would be a second press). A late copy
// can only come from a hook that was slow, not gone, and Windows removes a hook slower than its timeout (at
// most a second): what raw input passed on is kept for a copy that long at most, and only until the hook
// delivers something newer.
//
// Event-driven only: check() is due only while a raw event waits, so an idle keyboard costs no wake-up.
// One thread; the clock is the caller's, for tests.
class HookSentinel {
  public:
    using Clock = std::chrono::steady_clock;

    // How long a raw event waits for the hook's copy. The hook is called before the raw input is made, so
    // the copy is normally there already; the grace covers a hook call still queued on a loaded machine.
    static constexpr Clock::duration GRACE = std::chrono::milliseconds(100);
    // How long a stroke of one stream is kept for its copy from the other. Older ones never match: a stream
    // may report events the other never does (Wine's Raw Input only reaches a process with the focus).
    static constexpr Clock::duration KEPT = std::chrono::seconds(1);

    // A stroke the hook delivered, every one it saw. True when it is to be passed on; false when raw input
    // passed it on already.
    [[nodiscard]] bool from_hook(KeyStroke stroke, Clock::time_point now);

    // A stroke raw input delivered; `may_pass_on` is false for one that must not count on the word of raw
    // input alone (injected, so of unknown origin, or made up by the system). What to pass on now: only
    // while the hook is presumed gone.
    [[nodiscard]] std::optional<KeyStroke> from_raw(KeyStroke stroke, bool may_pass_on,
                                                    Clock::time_point now);

    // When check() is next due, while a raw event waits for the hook's copy.
    [[nodiscard]] std::optional<Clock::time_point> check_due() const;

    struct Verdict {
        bool hook_gone = false;          // install a new hook
        std::vector<KeyStroke> pass_on;  // the raw events that waited for it, in order
    };
    [[nodiscard]] Verdict check(Clock::time_point now);

    [[nodiscard]] bool hook_presumed_gone() const noexcept { return hook_gone_; }

  private:
    struct Seen {
        KeyStroke stroke;
        Clock::time_point at;
        bool may_pass_on = true;
    };

    // Removes the oldest entry of `seen` that is `stroke`; false when there is none.
    static bool take(std::deque<Seen>& seen, const KeyStroke& stroke);
    void forget_before(Clock::time_point now);

    std::deque<Seen> raw_waiting_;  // raw strokes the hook has not delivered yet
    std::deque<Seen> hook_only_;    // hook strokes raw input has not delivered yet
    std::deque<Seen> raw_passed_;   // raw strokes passed on while the hook was gone, for its late copy
    bool hook_gone_ = false;
};

}  // namespace tarvik::platform
