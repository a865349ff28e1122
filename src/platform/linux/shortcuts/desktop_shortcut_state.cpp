#include "platform/linux/shortcuts/desktop_shortcut_state.h"

#include <utility>

namespace tarvik::platform {
namespace {

void wake(const std::shared_ptr<LoopWakeUp>& wake_up) {
    if (wake_up) {
        wake_up->wake();
    }
}

}  // namespace

std::shared_ptr<LoopWakeUp> DesktopShortcutState::changed() {
    return wake_up_;
}

KeySet DesktopShortcutState::held_keys() const {
    KeySet keys;
    for (std::size_t shortcut = 0; shortcut < SHORTCUT_COUNT; ++shortcut) {
        if (held_[shortcut]) {
            keys |= keys_[shortcut];
        }
    }
    return keys;
}

void DesktopShortcutState::use_desktop_shortcuts(const ShortcutKeys& keys) {
    std::shared_ptr<LoopWakeUp> wake_up;
    {
        std::lock_guard guard(lock_);
        source_ = KeySource::DesktopShortcuts;
        keys_ = keys;
        held_.fill(false);
        went_down_.reset();
        wake_up = changed();
    }
    wake(wake_up);
}

void DesktopShortcutState::use_x11_keys() {
    std::shared_ptr<LoopWakeUp> wake_up;
    {
        std::lock_guard guard(lock_);
        source_ = KeySource::X11Keys;
        held_.fill(false);
        went_down_.reset();
        wake_up = changed();
    }
    wake(wake_up);
}

void DesktopShortcutState::set_held(Shortcut shortcut, bool held) {
    std::shared_ptr<LoopWakeUp> wake_up;
    {
        std::lock_guard guard(lock_);
        const auto at = static_cast<std::size_t>(shortcut);
        if (held_[at] == held) {
            return;  // the desktop's auto-repeat, or a release of a shortcut already released
        }
        held_[at] = held;
        if (held) {
            went_down_ |= keys_[at];
        }
        wake_up = changed();
    }
    wake(wake_up);
}

void DesktopShortcutState::release_all() {
    std::shared_ptr<LoopWakeUp> wake_up;
    {
        std::lock_guard guard(lock_);
        held_.fill(false);
        // A press not yet seen is dropped with the rest: released means released.
        went_down_.reset();
        wake_up = changed();
    }
    wake(wake_up);
}

void DesktopShortcutState::attach(std::shared_ptr<LoopWakeUp> wake_up) {
    std::lock_guard guard(lock_);
    wake_up_ = std::move(wake_up);
}

DesktopShortcutState::Reading DesktopShortcutState::read(const KeySet& keys) {
    std::shared_ptr<LoopWakeUp> wake_up;
    Reading reading;
    {
        std::lock_guard guard(lock_);
        reading.source = source_;
        if (source_ != KeySource::DesktopShortcuts) {
            return reading;
        }
        const KeySet held_now = held_keys();
        const KeySet tapped = went_down_ & keys;
        went_down_ &= ~keys;
        reading.held = (held_now | tapped) & keys;
        if ((tapped & ~held_now).any()) {
            // Released before this read: this cycle sees it held, the next one, at once, released.
            wake_up = wake_up_;
        }
    }
    wake(wake_up);
    return reading;
}

}  // namespace tarvik::platform
