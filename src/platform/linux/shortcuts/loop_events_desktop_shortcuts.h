#pragma once

#include <memory>
#include <optional>

#include "platform/linux/shortcuts/desktop_shortcut_state.h"
#include "platform/loop_events.h"

namespace tarvik::platform {

// The control loop's events with the desktop's global shortcuts in front of the X11 keys: while the shortcuts
// are bound, the hotkeys' keys are answered from them alone, so a key that also reaches the X server never
// counts twice; otherwise from the X11 events underneath. The source may change at any time while the loop
// runs. Waits, the microphones' notices and the wake-up are those of the events underneath.
class DesktopShortcutLoopEvents final : public LoopEvents {
  public:
    DesktopShortcutLoopEvents(std::unique_ptr<LoopEvents> x11_events,
                              std::shared_ptr<DesktopShortcutState> state);

    void watch(const KeySet& keys) override;
    KeySnapshot read(const KeySet& keys, bool verify) override;
    void wait_until(std::optional<Clock::time_point> deadline) override;
    Clock::time_point now() override;
    std::shared_ptr<LoopWakeUp> wake_up() override;

  private:
    std::unique_ptr<LoopEvents> x11_events_;
    std::shared_ptr<DesktopShortcutState> state_;
};

}  // namespace tarvik::platform
