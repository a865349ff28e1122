#pragma once

#include <mutex>

#include "mute/keys.h"

namespace tarvik::platform {

// The watched keys' state as the key events tell it: which are held, and which went down since the loop last
// looked, so that a tap shorter than the loop's reaction is still seen once. Events come on the key-event
// thread, reads on the loop's; nothing is kept of keys that are not watched.
class KeyEventRecord {
  public:
    // Loop thread: the keys whose events count from now on. Keys no longer watched are forgotten.
    void watch(const KeySet& keys);

    // Key-event thread: true when the event is news for the loop, a watched key that went down while it was
    // up or up while it was down. Auto-repeat and other keys are not.
    bool record(PhysicalKey key, bool is_down);

    // Loop thread: the keys of `keys` that are held, or went down since the last call (which it forgets).
    KeySet take_held(const KeySet& keys);

    // Loop thread: sets the held state of `keys` to what the system reports now, for the releases that no
    // event reported (a secure desktop, an elevated window) and the keys that were down before the watch.
    void correct(const KeySet& keys, const KeySet& held_now);

  private:
    std::mutex lock_;
    KeySet watched_;    // guarded by lock_
    KeySet held_;       // guarded by lock_
    KeySet went_down_;  // guarded by lock_
};

}  // namespace tarvik::platform
