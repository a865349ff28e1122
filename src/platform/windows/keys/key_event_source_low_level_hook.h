#pragma once

#include <functional>
#include <mutex>
#include <utility>

#include "platform/key_event_source.h"

namespace tarvik::platform {

// Reads key events with a WH_KEYBOARD_LL hook, which sees every key whichever window has the focus, typed or
// injected (SendInput: automation and accessibility tools press keys that way), but not keys injected by a
// process of lower integrity (a sandbox). A low-level mouse hook beside it gives the middle and side buttons.
// The hook lives on the thread that calls listen() and is served by that thread's message loop; it never
// withholds a key from other programs.
class LowLevelHookKeyEventSource final : public KeyEventSource {
  public:
    // `on_hooked` runs on the listening thread once the hook is in place: from then on no key is missed.
    explicit LowLevelHookKeyEventSource(std::function<void()> on_hooked = {})
        : on_hooked_(std::move(on_hooked)) {}

    void listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) override;
    void stop() override;

  private:
    std::function<void()> on_hooked_;
    std::mutex lock_;
    bool stopped_ = false;            // guarded by lock_
    unsigned long listening_id_ = 0;  // guarded by lock_; the thread in listen(), 0 for none
};

}  // namespace tarvik::platform
