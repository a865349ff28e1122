#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "mute/keys.h"

namespace tarvik::platform {

// The watched keys' state as the key events tell it: which are held, and which went down since the loop last
// looked, so that a tap shorter than the loop's reaction is still seen once. Events come on the key-event
// thread, reads on the loop's; nothing is kept of keys that are not watched.
//
// Lock-free: the key-event thread serves the keyboard hook, which Windows removes when it is slow to answer,
// so it must never wait for a loop thread that was preempted while holding a lock. Each key's state is one
// atomic byte that both threads change with compare-and-swap; no operation waits for the other thread.
class KeyEventRecord {
  public:
    // Loop thread: the keys whose events count from now on. Keys no longer watched are forgotten; keys newly
    // watched start released, with no event (adopt() may tell the ones already down).
    void watch(const KeySet& keys);

    // Key-event thread: true when the event is news for the loop, a watched key that went down while it was
    // up or up while it was down. Auto-repeat and other keys are not.
    bool record(PhysicalKey key, bool is_down);

    // Loop thread: the keys of `keys` that are held, or went down since the last call (which it forgets).
    KeySet take_held(const KeySet& keys);

    // Loop thread: the keys of `keys` that the system reports released while the record says held are
    // released: the releases no event reported (a secure desktop, an elevated window). It never sets a key
    // held, because the system's state counts keys the events rightly leave out (the left Ctrl that AltGr
    // makes up). A key that went down since the last take_held() stays held: its down may be newer than the
    // system's state that was read.
    void clear_released(const KeySet& keys, const KeySet& held_now);

    // Loop thread, right after watch(): the newly watched keys of `held_now` were already down before the
    // watch, so their down was never recorded; they count as held until their up. The caller leaves out what
    // the system's state cannot vouch for.
    void adopt(const KeySet& keys, const KeySet& held_now);

  private:
    // One key's state.
    enum : std::uint8_t { WATCHED = 1U, HELD = 2U, WENT_DOWN = 4U };

    std::array<std::atomic<std::uint8_t>, PHYSICAL_KEY_COUNT> keys_{};
};

}  // namespace tarvik::platform
