#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "platform/windows/auto_reset_event.h"
#include "platform/windows/keys/key_event_record.h"

namespace tarvik::platform {

// The control loop's key events: a low-level keyboard hook on a thread of its own that does nothing but
// serve it, which records the watched keys' downs and ups and sets an event for the loop.
//
// The hook, not Raw Input, is the source: its flags tell AltGr's made-up Ctrl and keys injected by a
// sandboxed process apart, the hotkey recorder reads keys the same way, and Wine delivers injected keys to
// it (Wine gives Raw Input only to a process with the focus). But Windows removes a hook whose procedure
// once answered too slowly, silently (after sleep, on lock and unlock, under load), so the hook is
// re-installed, the new one always in place before the old one is removed so that no key falls between
// them (a key seen by both is news only once: the record tells a repeat):
// - when told to (reinstall(): after a resume, an unlock, a session that becomes active again);
// - when the keyboard's Raw Input, registered to a hidden window of this thread and never removed by
//   Windows, reports a key that the hook did not (HookSentinel). The raw events then stand in for the hook's
//   until it delivers again, so the press that showed the loss still counts.
// Nothing on this thread wakes on a period: an idle keyboard costs nothing.
//
// While a hotkey names a mouse button (watch_mouse), a low-level mouse hook on the same thread adds the
// middle and side buttons. Its procedure drops motion itself, so moving the mouse runs that procedure on
// this thread and wakes neither its loop nor the control loop. It is re-installed with the keyboard's.
class HookKeyEvents {
  public:
    // Starts the thread and waits until its hook is in place. Throws std::runtime_error when the system
    // refuses the hook. `on_installed` runs on the thread with every hook installed, before the one it
    // replaces is removed (tests watch the hooks with it).
    explicit HookKeyEvents(std::shared_ptr<KeyEventRecord> record,
                           std::function<void(HHOOK)> on_installed = {});
    ~HookKeyEvents();
    HookKeyEvents(const HookKeyEvents&) = delete;
    HookKeyEvents& operator=(const HookKeyEvents&) = delete;

    // Set when a watched key went down or up. Auto-reset.
    HANDLE key_event() const noexcept { return key_event_->handle(); }

    // Any thread, returns at once: the thread installs a new hook and then removes the current one. False
    // when the request could not be posted (the thread's queue is full).
    bool reinstall() const noexcept;

    // Loop thread: installs the mouse hook, or removes it, and returns once that is done (or after a second
    // when the thread does not answer). Nothing reads the mouse while `on` was never given.
    void watch_mouse(bool on);

    // Whether the mouse hook is in place now.
    bool mouse_hooked() const noexcept;

  private:
    std::shared_ptr<KeyEventRecord> record_;
    std::shared_ptr<AutoResetEvent> key_event_;
    // Set by the thread once it followed watch_mouse; the thread's own state, shared for reading.
    std::shared_ptr<AutoResetEvent> mouse_followed_;
    std::shared_ptr<std::atomic<bool>> mouse_hooked_;
    bool mouse_watched_ = false;
    DWORD thread_id_ = 0;
    std::thread thread_;
};

}  // namespace tarvik::platform
