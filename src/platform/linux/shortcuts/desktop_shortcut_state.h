#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <mutex>

#include "mute/keys.h"
#include "platform/loop_events.h"

namespace tarvik::platform {

// The desktop's global shortcuts as the control loop sees them: written on the UI thread, where the desktop's
// signals arrive, and read on the loop's thread. An active shortcut answers for the keys of its hotkey, as if
// they were held; the union over the shortcuts is what holding those keys would give, so the loop decides as
// it does for keys it reads itself. Every change wakes the loop.
class DesktopShortcutState {
  public:
    enum class Shortcut { Toggle, PushToTalk, Mute, Unmute, PushToMute };
    static constexpr std::size_t SHORTCUT_COUNT = 5;
    // The keys of each shortcut's hotkey, by Shortcut; empty for one not bound.
    using ShortcutKeys = std::array<KeySet, SHORTCUT_COUNT>;
    // Where the loop takes its keys from.
    enum class KeySource { X11Keys, DesktopShortcuts };

    struct Reading {
        KeySource source = KeySource::X11Keys;
        // DesktopShortcuts only: the asked keys that count as held.
        KeySet held;
    };

    // UI thread. The desktop bound the shortcuts: from now on the loop's keys come from them, with nothing
    // held. The push-to-talk keys are empty outside push-to-talk mode.
    void use_desktop_shortcuts(const ShortcutKeys& keys);
    // UI thread. The desktop's shortcuts are gone or not bound yet: every one counts as released, and the
    // loop reads the X11 keys again.
    void use_x11_keys();
    // UI thread. Activated (`held`) or Deactivated; a repeated Activated while held changes nothing.
    void set_held(Shortcut shortcut, bool held);
    // UI thread. Every shortcut counts as released; the source stays.
    void release_all();

    // Loop thread, once its events exist: the wake-up that each change uses.
    void attach(std::shared_ptr<LoopWakeUp> wake_up);
    // Loop thread: the asked keys held now, plus those whose shortcut was activated since they were last
    // read, even when it is released again, so that a tap between two cycles is seen once as held (and the
    // loop is woken at once to see the release).
    Reading read(const KeySet& keys);

  private:
    // With the lock held: the wake-up to use once it is let go.
    std::shared_ptr<LoopWakeUp> changed();
    KeySet held_keys() const;

    std::mutex lock_;
    std::shared_ptr<LoopWakeUp> wake_up_;
    KeySource source_ = KeySource::X11Keys;
    ShortcutKeys keys_;
    std::array<bool, SHORTCUT_COUNT> held_{};
    // Keys whose shortcut went down since their last read.
    KeySet went_down_;
};

}  // namespace tarvik::platform
