#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "app/crash_log.h"
#include "app/settings_record.h"
#include "app/settings_store.h"
#include "app/ui_action_queue.h"
#include "platform/platform.h"

namespace tarvik {

// The application: one instance, made by main, living until the process ends. Its constructor is the one
// place where the program's parts are wired together, in start order; nothing is ever torn down, every way
// out ends the process at once.
class DevErerApp {
  public:
    DevErerApp(platform::Platform& platform, CrashLog& crash_log, std::filesystem::path config_file);
    DevErerApp(const DevErerApp&) = delete;
    DevErerApp& operator=(const DevErerApp&) = delete;

    // Runs the UI loop on the main thread; returns only if the loop ever stops by itself.
    void run();

    // Any thread: runs `action` on the UI thread after at least `delay_ms`.
    void post_to_ui(int delay_ms, std::function<void()> action);

    // Ends the program at once with exit code 0; the arguments are the tray's callback arguments, ignored.
    [[noreturn]] void quit_app(const void* icon, const void* item);
    [[noreturn]] void quit_app_ui();

    void log_crash(const std::string& message);

    // Called by the control loop on its own thread; they never touch a window and never wait.
    void update_ui_state_safe(bool is_muted);
    void update_info_label_safe();
    void play_sound_safe(bool is_muted);

  private:
    void apply_startup_setting();
    void setup_ui();
    void setup_tray();
    void start_io_thread();

    platform::Platform& platform_;
    CrashLog& crash_log_;
    UiActionQueue ui_queue_;
    SettingsStore settings_store_;

    platform::InstanceClaim mutex = platform::InstanceClaim::Unavailable;
    std::atomic<bool> is_running{false};
    SettingsRecord config;
    std::mutex config_lock;
    std::atomic<bool> manual_open_mic{false};
    // The loop's thread is detached at once: it never keeps the process alive and is never joined.
    std::optional<std::thread::id> input_thread;
};

// Ends the process at once with `exit_code`, after flushing standard output; no destructor runs.
[[noreturn]] void end_process(int exit_code);

}  // namespace tarvik
