#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "mute/chord.h"
#include "mute/keys.h"
#include "platform/capture_endpoints.h"
#include "platform/session_notices.h"

namespace tarvik::platform {

// Wakes the control loop's wait from any thread: a settings save, the end of the program. A wake that comes
// while the loop is not waiting is kept for its next wait, so none is lost.
class LoopWakeUp {
  public:
    virtual ~LoopWakeUp() = default;
    virtual void wake() = 0;
};

// What wakes the control loop between its cycles: the down and up of the keys it watches, the microphones'
// change notices, the session's notices, a LoopWakeUp, or a deadline. Made and used on the loop's thread only
// (wake_up() hands out the one piece that other threads may use).
class LoopEvents {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~LoopEvents() = default;

    // The keys whose down or up ends a wait: the keys of the current hotkeys. Events of other keys are read
    // and dropped, and nothing of them is kept.
    virtual void watch(const KeySet& keys) = 0;

    // The keys in `keys` for one cycle: held now, plus every watched key that went down since the previous
    // read of it, even when it is up again (so a tap shorter than any wait is seen once as held). `verify`
    // corrects the held keys from the system's instantaneous key state, for a release that no event reported
    // (a lock screen, a grab, a focus change). Keys that are not watched are always answered from the
    // instantaneous state. Throws std::runtime_error when the keyboard cannot be read, like KeyboardState.
    virtual KeySnapshot read(const KeySet& keys, bool verify) = 0;

    // Blocks until a watched key went down or up, the microphones changed (one arrived, one was muted or
    // opened from outside, the sound server went away or came back), a session notice arrived, the wake-up
    // was used, or `deadline` passed (none: no limit). Returns at once when one of these happened since the
    // previous wait.
    virtual void wait_until(std::optional<Clock::time_point> deadline) = 0;

    // The toggle hotkey, for a system that can report its presses as a whole where its keys cannot be read
    // one by one (on Windows: while a window of a higher integrity level is in front). Nothing: there is no
    // toggle hotkey. Called again whenever the settings may have changed; an unchanged chord changes nothing.
    virtual void watch_toggle(const std::optional<Chord>& chord) { static_cast<void>(chord); }

    // True when the system reported a press of the toggle hotkey as a whole since the previous call. Such a
    // press also ends a wait. Systems without that report never have one.
    virtual bool take_toggle_press() { return false; }

    // The clock the deadlines are on.
    virtual Clock::time_point now() { return Clock::now(); }

    // The same object for every call.
    virtual std::shared_ptr<LoopWakeUp> wake_up() = 0;
};

// The control loop's devices, made together on its thread because one wait covers the keys and the
// microphones' notices.
struct LoopDevices {
    std::unique_ptr<CaptureEndpoints> endpoints;
    std::unique_ptr<LoopEvents> events;
    // Set when the key events could not be had on this desktop and `events` polls the keyboard every period
    // instead: why, in one line, for the crash log.
    std::string polling_reason;
    // The session's notices, where the system gives them; null where it does not, and the session then
    // counts as always in front. Declared last, so that it ends first: its notices may act on `events`.
    std::unique_ptr<SessionNotices> session = nullptr;
};

}  // namespace tarvik::platform
