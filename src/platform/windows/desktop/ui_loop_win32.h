#pragma once

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/ui_loop.h"

namespace tarvik::platform {

// The UI thread's loop on a message-only window: posted actions and timers arrive as messages to it, so they
// also run inside the modal loops of message boxes and dialogs. Windows that take dialog keys get them here
// (dialog_keys.h).
class WindowsUiLoop final : public UiLoop {
  public:
    // Creates the window on the calling thread, which becomes the UI thread. Throws std::runtime_error when
    // the window cannot be made (no desktop to attach to).
    WindowsUiLoop();
    ~WindowsUiLoop() override;

    WindowsUiLoop(const WindowsUiLoop&) = delete;
    WindowsUiLoop& operator=(const WindowsUiLoop&) = delete;

    void post(std::function<void()> action) override;
    void start_timer(std::chrono::milliseconds delay, std::function<void()> action) override;
    void run() override;
    void stop() override;

  private:
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::function<void()> action;
    };

    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    void run_next_posted();
    void run_timer(UINT_PTR timer_id);
    void wake_up_locked();

    HWND window_ = nullptr;

    std::mutex posted_lock_;
    std::deque<std::function<void()>> posted_;  // guarded by posted_lock_
    bool wakeup_pending_ = false;               // guarded by posted_lock_

    // UI thread only.
    std::map<UINT_PTR, Timer> timers_;
    UINT_PTR next_timer_id_ = 1;
};

}  // namespace tarvik::platform
