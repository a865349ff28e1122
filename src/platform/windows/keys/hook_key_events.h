#pragma once

#include <windows.h>

#include <memory>
#include <thread>

#include "platform/windows/auto_reset_event.h"
#include "platform/windows/keys/key_event_record.h"

namespace tarvik::platform {

// The control loop's key events: the keyboard hook of the hotkey recorder, on a thread of its own that does
// nothing but serve it, records the watched keys' downs and ups and sets an event for the loop. The hook
// chosen over Raw Input: the recorder needs the hook's view of keys (its scan codes and flags tell AltGr's
// injected Ctrl apart), one implementation serves both, and Wine delivers injected keys to it. Windows
// removes a hook that is slow to answer; this one only takes a lock that is held for a few bit operations.
class HookKeyEvents {
  public:
    // Starts the thread and waits until its hook is in place. Throws std::runtime_error when the system
    // refuses the hook.
    explicit HookKeyEvents(std::shared_ptr<KeyEventRecord> record);
    ~HookKeyEvents();
    HookKeyEvents(const HookKeyEvents&) = delete;
    HookKeyEvents& operator=(const HookKeyEvents&) = delete;

    // Set when a watched key went down or up. Auto-reset.
    HANDLE key_event() const noexcept { return key_event_->handle(); }

  private:
    std::shared_ptr<KeyEventRecord> record_;
    std::shared_ptr<AutoResetEvent> key_event_;
    DWORD thread_id_ = 0;
    std::thread thread_;
};

}  // namespace tarvik::platform
