#pragma once

#include <windows.h>

#include <memory>
#include <optional>

#include "platform/loop_events.h"
#include "platform/windows/auto_reset_event.h"
#include "platform/windows/keys/elevated_foreground_hotkey.h"
#include "platform/windows/keys/foreground_integrity.h"
#include "platform/windows/keys/hook_key_events.h"
#include "platform/windows/keys/key_event_record.h"
#include "platform/windows/keys/keyboard_state_win32.h"

namespace tarvik::platform {

// The control loop's wait on Windows: one alertable WaitForMultipleObjectsEx over the keyboard hook's event,
// the toggle hotkey's press while an elevated window is in front, the endpoints' change event, the session
// notices' event, the wake-up and, when the loop has a deadline, a waitable timer. Nothing else wakes the
// thread. The wait is alertable for the audio service's restart notice, which comes as an APC.
class WindowsLoopEvents final : public LoopEvents {
  public:
    // `endpoints_changed` is the endpoints' auto-reset change event, `session_noticed` the session notices'
    // one (null: none). Throws std::runtime_error when the keyboard hook is refused or the timer cannot be
    // made. `outranks` tells the windows in front whose keys the hook cannot see (ElevatedForegroundHotkey).
    explicit WindowsLoopEvents(HANDLE endpoints_changed, HANDLE session_noticed = nullptr,
                               ElevatedForegroundHotkey::Outranks outranks = window_outranks_this_process);
    ~WindowsLoopEvents() override;
    WindowsLoopEvents(const WindowsLoopEvents&) = delete;
    WindowsLoopEvents& operator=(const WindowsLoopEvents&) = delete;

    void watch(const KeySet& keys) override;
    KeySnapshot read(const KeySet& keys, bool verify) override;
    void wait_until(std::optional<Clock::time_point> deadline) override;
    void watch_toggle(const std::optional<Chord>& chord) override { elevated_hotkey_.watch(chord); }
    bool take_toggle_press() override { return elevated_hotkey_.take_press(); }
    std::shared_ptr<LoopWakeUp> wake_up() override { return wake_up_; }

    // Any thread: puts a new keyboard hook in place of the current one (HookKeyEvents::reinstall), for the
    // moments when Windows is known to drop hooks (a resume, an unlock).
    bool reinstall_key_hook() const noexcept { return hook_.reinstall(); }

    // Whether the mouse is read now: only while a watched key is a mouse button.
    bool reads_mouse() const noexcept { return hook_.mouse_hooked(); }

  private:
    // Arms the timer for `deadline`; false when it has passed already.
    [[nodiscard]] bool arm(Clock::time_point deadline);

    std::shared_ptr<KeyEventRecord> record_ = std::make_shared<KeyEventRecord>();
    HookKeyEvents hook_;
    WindowsKeyboardState keyboard_;
    ElevatedForegroundHotkey elevated_hotkey_;
    KeySet watched_;
    HANDLE endpoints_changed_;
    HANDLE session_noticed_;
    std::shared_ptr<LoopWakeUp> wake_up_;
    HANDLE wake_event_;
    KernelHandle timer_;
    bool raised_tick_ = false;
};

}  // namespace tarvik::platform
