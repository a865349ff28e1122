#pragma once

#include <windows.h>

#include <shellapi.h>

#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/windows/desktop/tray_icon_image.h"
#include "platform/windows/unique_handle.h"
#include "ui/tray_icon.h"

namespace tarvik::platform {

// The popup menu of the tray's items, each command the item's index plus FIRST_MENU_COMMAND, the default item
// set (drawn bold).
inline constexpr UINT FIRST_MENU_COMMAND = 100;
MenuHandle make_tray_menu(const std::vector<ui::TrayMenuItem>& items);

// The shell's Shell_NotifyIconW, or a stand-in for it.
using NotifyIconCall = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

// How the tray tries again when the shell refuses the icon: at login Explorer may not be ready yet (the add
// fails, often with ERROR_TIMEOUT), and an icon that was never added hears no "TaskbarCreated" either. The
// tries stop once the icon shows or the attempts are spent, so no timer is left running.
struct IconAddRetry {
    UINT period_ms = 2000;
    int attempts = 60;  // two minutes
};

// The notification-area icon with a thread of its own: its hidden window receives the icon's clicks, shows
// the menu and runs the menu's actions there.
class WindowsTray final : public ui::TrayView {
  public:
    static constexpr UINT NOTIFICATION_MESSAGE = WM_APP + 1;
    // How long remove_before_exit() waits for the tray's thread; a hung thread must not keep the process.
    static constexpr UINT REMOVAL_WAIT_MS = 1000;

    // Starts the thread and returns once it has added the icon (or failed to, and set its retry going).
    // Throws std::runtime_error when the thread's window cannot be made.
    explicit WindowsTray(ui::TrayContent content, NotifyIconCall notify_icon = &Shell_NotifyIconW,
                         IconAddRetry retry = {});
    ~WindowsTray() override;
    WindowsTray(const WindowsTray&) = delete;
    WindowsTray& operator=(const WindowsTray&) = delete;

    void set_image(const ui::RgbImage& image) override;
    // On the tray's thread, which owns the icon: the shell then never sees the removal cross an add after
    // its restart. Any other thread waits for it, REMOVAL_WAIT_MS at most.
    void remove_before_exit() override;

    // Whether the shell took the icon (it may come later, on a retry or when Explorer announces itself).
    bool icon_shown();
    // Whether a retry of the add is waiting for its timer.
    bool add_retry_pending();
    HWND window() const { return window_; }

  private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void run(std::promise<void>& started);
    NOTIFYICONDATAW icon_data_locked(UINT flags) const;
    // Tray thread: adds the icon, or sets the retry going when the shell refuses it.
    void add_icon();
    void retry_add();
    bool try_add_locked();
    void stop_retry_locked();
    void delete_icon();
    void show_menu();
    void run_item(std::size_t index);
    void run_default_item();

    ui::TrayContent content_;
    NotifyIconCall notify_icon_;
    IconAddRetry retry_;
    int attempts_left_ = 0;  // guarded by icon_lock_
    UINT taskbar_created_ = 0;
    HWND window_ = nullptr;  // written by the thread before the constructor returns

    // Recursive: a failure inside a locked section on the tray's thread reaches the crash report there, which
    // takes the icon down on that same thread.
    std::recursive_mutex icon_lock_;
    IconHandle icon_;             // guarded by icon_lock_
    bool icon_shown_ = false;     // guarded by icon_lock_
    bool removed_ = false;        // guarded by icon_lock_; set when the process is on its way out
    bool retry_pending_ = false;  // guarded by icon_lock_

    std::thread thread_;
};

}  // namespace tarvik::platform
