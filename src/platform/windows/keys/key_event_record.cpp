#include "platform/windows/keys/key_event_record.h"

namespace tarvik::platform {

void KeyEventRecord::watch(const KeySet& keys) {
    std::lock_guard lock(lock_);
    watched_ = keys;
    held_ &= keys;
    went_down_ &= keys;
}

bool KeyEventRecord::record(PhysicalKey key, bool is_down) {
    const std::size_t index = key_index(key);
    std::lock_guard lock(lock_);
    if (!watched_.test(index) || held_.test(index) == is_down) {
        return false;
    }
    held_.set(index, is_down);
    if (is_down) {
        went_down_.set(index);
    }
    return true;
}

KeySet KeyEventRecord::take_held(const KeySet& keys) {
    std::lock_guard lock(lock_);
    const KeySet held = (held_ | went_down_) & keys;
    went_down_ &= ~keys;
    return held;
}

void KeyEventRecord::correct(const KeySet& keys, const KeySet& held_now) {
    std::lock_guard lock(lock_);
    held_ = (held_ & ~keys) | (held_now & keys & watched_);
}

}  // namespace tarvik::platform
