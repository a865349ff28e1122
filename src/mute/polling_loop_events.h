#pragma once

#include <memory>
#include <optional>

#include "platform/keyboard_state.h"
#include "platform/loop_events.h"
#include "platform/loop_timer.h"

namespace tarvik {

// The loop's events where the key events cannot be had: every wait ends at the timer's next period, and the
// keys are read from the keyboard's state each time. Costs a wake-up per period, and misses a press that
// begins and ends between two of them, but it is correct otherwise.
class PollingLoopEvents final : public platform::LoopEvents {
  public:
    PollingLoopEvents(std::unique_ptr<platform::KeyboardState> keyboard,
                      std::unique_ptr<platform::LoopTimer> timer);

    void watch(const KeySet& /*keys*/) override {}
    KeySnapshot read(const KeySet& keys, bool verify) override;
    // Every wait is one period, whatever the deadline: a settings save or the end is seen in the next one.
    void wait_until(std::optional<Clock::time_point> deadline) override;
    std::shared_ptr<platform::LoopWakeUp> wake_up() override;

  private:
    std::unique_ptr<platform::KeyboardState> keyboard_;
    std::unique_ptr<platform::LoopTimer> timer_;
    std::shared_ptr<platform::LoopWakeUp> wake_up_;
};

}  // namespace tarvik
