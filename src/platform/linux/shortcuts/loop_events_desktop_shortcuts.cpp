#include "platform/linux/shortcuts/loop_events_desktop_shortcuts.h"

#include <stdexcept>
#include <utility>

namespace tarvik::platform {

DesktopShortcutLoopEvents::DesktopShortcutLoopEvents(std::unique_ptr<LoopEvents> x11_events,
                                                     std::shared_ptr<DesktopShortcutState> state)
    : x11_events_(std::move(x11_events)), state_(std::move(state)) {
    if (!x11_events_ || !state_) {
        throw std::invalid_argument("the desktop's shortcuts need the loop's events and their state");
    }
    state_->attach(x11_events_->wake_up());
}

void DesktopShortcutLoopEvents::watch(const KeySet& keys) {
    x11_events_->watch(keys);
}

KeySnapshot DesktopShortcutLoopEvents::read(const KeySet& keys, bool verify) {
    const DesktopShortcutState::Reading reading = state_->read(keys);
    if (reading.source == DesktopShortcutState::KeySource::X11Keys) {
        return x11_events_->read(keys, verify);
    }
    // The X11 events are still read, and dropped: a tap they saw now must not count later, when the
    // shortcuts are gone and the X11 keys answer again.
    try {
        static_cast<void>(x11_events_->read(keys, verify));
    } catch (const std::runtime_error&) {
        // The X11 keys are not what this cycle goes by.
    }
    // The desktop knows no layouts: every key a hotkey names is one it can bind.
    return {reading.held, keys};
}

void DesktopShortcutLoopEvents::wait_until(std::optional<Clock::time_point> deadline) {
    x11_events_->wait_until(deadline);
}

LoopEvents::Clock::time_point DesktopShortcutLoopEvents::now() {
    return x11_events_->now();
}

std::shared_ptr<LoopWakeUp> DesktopShortcutLoopEvents::wake_up() {
    return x11_events_->wake_up();
}

}  // namespace tarvik::platform
