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
    if (toggle_held_) {
        keys |= toggle_keys_;
    }
    if (ptt_held_) {
        keys |= ptt_keys_;
    }
    return keys;
}

void DesktopShortcutState::use_desktop_shortcuts(const KeySet& toggle_keys, const KeySet& ptt_keys) {
    std::shared_ptr<LoopWakeUp> wake_up;
    {
        std::lock_guard guard(lock_);
        source_ = KeySource::DesktopShortcuts;
        toggle_keys_ = toggle_keys;
        ptt_keys_ = ptt_keys;
        toggle_held_ = false;
        ptt_held_ = false;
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
        toggle_held_ = false;
        ptt_held_ = false;
        went_down_.reset();
        wake_up = changed();
    }
    wake(wake_up);
}

void DesktopShortcutState::set_held(Shortcut shortcut, bool held) {
    std::shared_ptr<LoopWakeUp> wake_up;
    {
        std::lock_guard guard(lock_);
        bool& current = shortcut == Shortcut::Toggle ? toggle_held_ : ptt_held_;
        if (current == held) {
            return;  // the desktop's auto-repeat, or a release of a shortcut already released
        }
        current = held;
        if (held) {
            went_down_ |= shortcut == Shortcut::Toggle ? toggle_keys_ : ptt_keys_;
        }
        wake_up = changed();
    }
    wake(wake_up);
}

void DesktopShortcutState::release_all() {
    std::shared_ptr<LoopWakeUp> wake_up;
    {
        std::lock_guard guard(lock_);
        toggle_held_ = false;
        ptt_held_ = false;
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
