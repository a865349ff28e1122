#include "mute/loop_push_to_talk.h"

#include "common/optional_settings.h"

namespace tarvik {

LoopPushToTalk::Outcome LoopPushToTalk::cycle(bool held, TimePoint now, const Options& options) {
    if (held) {
        if (!pressed_at_) {
            pressed_at_ = now;
        }
        open_until_.reset();
        return {.open = true, .tap = false};
    }
    if (pressed_at_) {
        const auto pressed_for = now - *pressed_at_;
        pressed_at_.reset();
        if (options.tap_toggles && pressed_for < PTT_TAP_LIMIT) {
            return {.open = false, .tap = true};
        }
        if (options.release_delay.count() > 0) {
            open_until_ = now + options.release_delay;
        }
    }
    if (open_until_ && now >= *open_until_) {
        open_until_.reset();
    }
    return {.open = open_until_.has_value(), .tap = false};
}

void LoopPushToTalk::reset() {
    pressed_at_.reset();
    open_until_.reset();
}

}  // namespace tarvik
