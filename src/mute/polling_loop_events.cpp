#include "mute/polling_loop_events.h"

#include <utility>

namespace tarvik {
namespace {

// Nothing to wake: the next period comes anyway.
class PeriodicWakeUp final : public platform::LoopWakeUp {
  public:
    void wake() override {}
};

}  // namespace

PollingLoopEvents::PollingLoopEvents(std::unique_ptr<platform::KeyboardState> keyboard,
                                     std::unique_ptr<platform::LoopTimer> timer)
    : keyboard_(std::move(keyboard)),
      timer_(std::move(timer)),
      wake_up_(std::make_shared<PeriodicWakeUp>()) {}

KeySnapshot PollingLoopEvents::read(const KeySet& keys, bool /*verify*/) {
    return keyboard_->read(keys);
}

void PollingLoopEvents::wait_until(std::optional<Clock::time_point> /*deadline*/) {
    timer_->wait_next();
}

std::shared_ptr<platform::LoopWakeUp> PollingLoopEvents::wake_up() {
    return wake_up_;
}

}  // namespace tarvik
