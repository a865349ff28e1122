#include "platform/windows/keys/key_event_record.h"

#include <cstddef>

namespace tarvik::platform {

// Memory orders. Each key's byte is the only thing the two threads share here, and every change to it is one
// atomic read-modify-write, so no update of one thread is lost under the other's (the total modification
// order of that one byte). Nothing else is published through the bytes: the loop learns of news through the
// event the key-event thread sets after record(), and SetEvent/WaitForMultipleObjects order memory on their
// own. Acquire and release on the bytes are therefore all that is needed, and they also keep one thread's
// changes to a key in the order it made them as the other sees them.
//
// The one interleaving a lock would have ruled out: record() has read a key as watched, the loop unwatches
// and watches it again, and record() then sets it held. That needs the key-event thread to stop inside one
// record() across two changes of the hotkey; what it leaves behind is a real event of that key, which its up
// or the next verify puts right.

void KeyEventRecord::watch(const KeySet& keys) {
    for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
        std::atomic<std::uint8_t>& key = keys_[index];
        if (!keys.test(index)) {
            key.store(0, std::memory_order_release);
        } else if ((key.load(std::memory_order_acquire) & WATCHED) == 0) {
            key.store(WATCHED, std::memory_order_release);
        }
    }
}

bool KeyEventRecord::record(PhysicalKey key, bool is_down) {
    std::atomic<std::uint8_t>& state = keys_[key_index(key)];
    std::uint8_t seen = state.load(std::memory_order_acquire);
    for (;;) {
        if ((seen & WATCHED) == 0 || ((seen & HELD) != 0) == is_down) {
            return false;
        }
        const auto next = static_cast<std::uint8_t>(is_down ? seen | HELD | WENT_DOWN : seen & ~HELD);
        if (state.compare_exchange_weak(seen, next, std::memory_order_acq_rel, std::memory_order_acquire)) {
            return true;
        }
    }
}

KeySet KeyEventRecord::take_held(const KeySet& keys) {
    KeySet held;
    for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
        if (keys.test(index)) {
            const std::uint8_t was =
                keys_[index].fetch_and(static_cast<std::uint8_t>(~WENT_DOWN), std::memory_order_acq_rel);
            held.set(index, (was & (HELD | WENT_DOWN)) != 0);
        }
    }
    return held;
}

void KeyEventRecord::clear_released(const KeySet& keys, const KeySet& held_now) {
    const KeySet released = keys & ~held_now;
    for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
        if (!released.test(index)) {
            continue;
        }
        std::atomic<std::uint8_t>& state = keys_[index];
        std::uint8_t seen = state.load(std::memory_order_acquire);
        while ((seen & HELD) != 0 && (seen & WENT_DOWN) == 0 &&
               !state.compare_exchange_weak(seen, static_cast<std::uint8_t>(seen & ~HELD),
                                            std::memory_order_acq_rel, std::memory_order_acquire)) {
        }
    }
}

void KeyEventRecord::adopt(const KeySet& keys, const KeySet& held_now) {
    const KeySet down = keys & held_now;
    for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
        if (down.test(index)) {
            // Only a watched key, and a down already recorded needs nothing. An up recorded after the system
            // was read leaves the key held here until the next verify, 20 ms on.
            std::atomic<std::uint8_t>& state = keys_[index];
            std::uint8_t seen = state.load(std::memory_order_acquire);
            while ((seen & WATCHED) != 0 && (seen & HELD) == 0 &&
                   !state.compare_exchange_weak(seen, static_cast<std::uint8_t>(seen | HELD),
                                                std::memory_order_acq_rel, std::memory_order_acquire)) {
            }
        }
    }
}

}  // namespace tarvik::platform
