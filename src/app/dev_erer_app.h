#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/crash_log.h"
#include "app/process_control.h"
#include "app/settings_store.h"
#include "app/ui_action_queue.h"
#include "common/mute_state.h"
#include "common/settings_record.h"
#include "mute/loop_commands.h"
#include "platform/platform.h"
#include "ui/hotkey_path_notice.h"
#include "ui/main_window.h"
#include "ui/osd.h"
#include "ui/settings_dialog.h"
#include "ui/tray_icon.h"
#include "update/update_flow.h"

namespace tarvik {

// The application: one instance, made by main, living until the process ends. Its constructor is the one
// place where the program's parts are wired together, in start order; nothing is ever torn down, every way
// out ends the process at once. What each window does lives in its presenter (src/ui); the operations here
// are short posts into them.
class DevErerApp {
  public:
    DevErerApp(platform::Platform& platform, CrashLog& crash_log, ProcessControl& process,
               std::filesystem::path config_file);
    // Only tests end the application. The tray goes first: its thread may still run a menu action, which
    // reaches parts that would otherwise be gone before it.
    ~DevErerApp();
    DevErerApp(const DevErerApp&) = delete;
    DevErerApp& operator=(const DevErerApp&) = delete;

    // Runs the UI loop on the main thread; returns only if the loop ever stops by itself.
    void run();

    // Any thread: runs `action` on the UI thread after at least `delay`.
    void post_to_ui(std::chrono::milliseconds delay, std::function<void()> action);

    // Ends the program at once with exit code 0; the arguments are the tray's callback arguments, ignored.
    // Any thread.
    void quit_app(const void* icon, const void* item);
    // The Exit button, on the UI thread.
    void quit_app_ui();

    void log_crash(const std::string& message);

    // Called by the control loop on its own thread; they never touch a window and never wait.
    void update_ui_state_safe(MuteState state);
    void update_info_label_safe();
    void play_sound_safe(MuteState state);

    // The main window's commands (UI thread), and the tray's Show and Check for Updates (any thread).
    void open_settings();
    void check_for_updates();
    void minimize_to_tray();
    // The window's close control: into the tray, or minimised where the desktop has no tray.
    void close_main_window();
    void restore_window(const void* icon = nullptr, const void* item = nullptr);

    // UI thread: the record as the UI thread sees it.
    const SettingsRecord& settings() const { return config; }

  private:
    // post_to_ui, as the presenters and the update flow are handed it.
    ui::PostToUi ui_poster();
    // Nothing, or why the program was not set to start at login (also said on standard error).
    std::optional<std::string> apply_startup_setting();
    void setup_ui();
    void setup_update_flow();
    void setup_tray();
    // Where the desktop binds the hotkeys, its answers reach the windows (UI thread).
    void observe_hotkey_binding();
    void show_hotkey_binding(const platform::HotkeyBinding& binding);
    void start_io_thread();
    // After the loop's thread: the running instance's end of the command-line control.
    void start_instance_control();
    // Any thread: one verb from the command line, applied by the loop; the state afterwards.
    std::optional<MuteState> answer_control(platform::ControlVerb verb);
    // A second start: asks the running instance to show its main window.
    void show_running_instance();
    // Another program holds the control's name: the window's line says so always, a box once.
    void show_control_name_taken(const std::string& reason);
    // UI thread: asks the desktop's global-shortcuts service, where there is one, for the current hotkeys,
    // unless it has them already.
    void bind_global_shortcuts();
    // Any thread: the control loop runs a cycle now (the settings changed, or it is to end).
    void wake_loop();
    // UI thread: one value replaced in place, under config_lock.
    void store_setting(std::string_view key, SettingsRecord value);
    bool setting_is_on(const char* key) const;

    platform::Platform& platform_;
    CrashLog& crash_log_;
    ProcessControl& process_;
    UiActionQueue ui_queue_;
    SettingsStore settings_store_;

    // The application's shared data; `mutex` holds the instance claim.
    platform::InstanceClaim mutex = platform::InstanceClaim::Unavailable;
    std::atomic<bool> is_running{false};
    SettingsRecord config;
    std::mutex config_lock;
    std::atomic<bool> manual_open_mic{false};
    std::unique_ptr<ui::MainWindowView> root;
    std::unique_ptr<ui::TrayView> tray_icon;

    // Guarded by config_lock; bumped by every change of config, so the control loop reads it anew only then.
    std::uint64_t config_generation_ = 1;
    // Guarded by config_lock; set by the control loop's thread once its events exist.
    std::shared_ptr<platform::LoopWakeUp> loop_wake_up_;
    // The command line's verbs for the loop, and the state the loop applied last (which `--status` tells).
    LoopCommands loop_commands_;
    std::atomic<MuteState> applied_mute_state_{MuteState::Muted};
    // UI thread; set once the control has started.
    platform::InstanceControlServer* instance_control_ = nullptr;

    // What was last asked of the desktop's global shortcuts.
    std::optional<platform::DesktopHotkeys> bound_hotkeys_;

    std::optional<ui::MainWindowPresenter> main_window_;
    std::optional<ui::OsdPresenter> osd_;
    std::unique_ptr<ui::SettingsDialog> settings_dialog_;
    std::optional<ui::HotkeyPathNotice> hotkey_path_notice_;
    // Made with the main window, which owns its boxes and its progress window.
    std::optional<update::UpdateFlow> update_flow_;
};

}  // namespace tarvik
