#include "mute/loop_keyboard.h"

namespace tarvik {

void LoopKeyboard::begin_cycle(bool verify) {
    verify_ = verify;
    asked_.reset();
    seen_ = {};
}

KeySnapshot LoopKeyboard::read(const KeySet& keys) {
    const KeySet unasked = keys & ~asked_;
    if (unasked.any()) {
        const KeySnapshot fresh = events_.read(unasked, verify_);
        seen_.held |= fresh.held & unasked;
        seen_.present |= fresh.present & unasked;
        // Marked only once answered: a read that throws is asked again by the next test, as before.
        asked_ |= unasked;
    }
    return {seen_.held & keys, seen_.present & keys};
}

bool LoopKeyboard::end_cycle() {
    events_.watch(asked_);
    return (seen_.held & asked_).any();
}

}  // namespace tarvik
