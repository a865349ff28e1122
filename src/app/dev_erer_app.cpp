#include "app/dev_erer_app.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/startup_registration.h"
#include "common/constants.h"
#include "common/settings_keys.h"
#include "mute/control_loop.h"
#include "ui/control_notice.h"

namespace tarvik {

using namespace std::chrono_literals;

namespace {

// The control loop's view of the application: its settings, sound, display and command line.
class AppLoopPorts final : public ControlLoopPorts {
  public:
    using ReadSettings = std::function<void(LoopSettings& settings)>;

    AppLoopPorts(DevErerApp& app, LoopCommands& commands, ReadSettings read_settings)
        : app_(app), commands_(commands), read_settings_(std::move(read_settings)) {}

    void read_settings(LoopSettings& settings) override { read_settings_(settings); }
    void play_sound_safe(MuteState state) override { app_.play_sound_safe(state); }
    void update_ui_state_safe(MuteState state) override { app_.update_ui_state_safe(state); }
    void update_info_label_safe() override { app_.update_info_label_safe(); }
    void take_commands(std::vector<platform::ControlVerb>& verbs) override { commands_.take(verbs); }
    void commands_applied(MuteState state) override { commands_.applied(state); }

  private:
    DevErerApp& app_;
    LoopCommands& commands_;
    ReadSettings read_settings_;
};

// How long a verb from the command line waits for the loop: a cycle takes milliseconds, so this is reached
// only when the loop is stuck (a sound server that hangs), and the command line should then say so.
constexpr std::chrono::milliseconds CONTROL_ANSWER_TIMEOUT{3000};

}  // namespace

DevErerApp::DevErerApp(platform::Platform& platform, CrashLog& crash_log, ProcessControl& process,
                       std::filesystem::path config_file)
    : platform_(platform),
      crash_log_(crash_log),
      process_(process),
      ui_queue_(platform.desktop->ui_loop()),
      settings_store_(*platform.files, *platform.text_codec, std::move(config_file)) {
    // The single-instance guard comes first: a second instance reads no settings and shows nothing but its
    // box.
    mutex = platform_.instance_guard->claim(std::string(APP_NAME));
    if (mutex == platform::InstanceClaim::AlreadyRunning) {
        show_running_instance();
        platform_.desktop->message_boxes().show(platform::BoxKind::Error, nullptr, "Error",
                                                std::string(APP_NAME) + " is already running!");
        process_.end_process(1);
        return;
    }
    // The shared state: running, the settings read over the defaults, the run-at-login entry brought into
    // line with them, and the latch closed.
    is_running = true;
    config = settings_store_.load_config();
    static_cast<void>(apply_startup_setting());
    manual_open_mic = false;
    // The main window, what the desktop binds to the hotkeys, and the tray icon with its thread.
    setup_ui();
    observe_hotkey_binding();
    setup_tray();
    // The control loop, which mutes every microphone first, then what reaches it from outside: the command
    // line and the desktop's global shortcuts.
    start_io_thread();
    start_instance_control();
    bind_global_shortcuts();
    // Starting minimised: hidden before the UI loop first runs, so the window never shows. Without a tray to
    // start in, a hidden window could never be reached again: it shows, and a box says why.
    const bool start_minimized = setting_is_on(settings_keys::START_MINIMIZED);
    if (start_minimized && platform_.desktop->has_system_tray()) {
        minimize_to_tray();
        return;
    }
    root->show_and_raise();
    if (start_minimized) {
        post_to_ui(0ms, [this] {
            platform_.desktop->message_boxes().show(platform::BoxKind::Information, root.get(),
                                                    std::string(ui::NO_TRAY_TITLE),
                                                    std::string(ui::NO_TRAY_TEXT));
        });
    }
}

DevErerApp::~DevErerApp() {
    tray_icon.reset();
}

// Turns the UI loop, which also runs the actions queued during construction. It returns once the
// loop is stopped, as quit_app() does through a queued action.
void DevErerApp::run() {
    platform_.desktop->ui_loop().run();
}

void DevErerApp::post_to_ui(std::chrono::milliseconds delay, std::function<void()> action) {
    ui_queue_.post_to_ui(delay, std::move(action));
}

ui::PostToUi DevErerApp::ui_poster() {
    return [this](std::chrono::milliseconds delay, std::function<void()> action) {
        post_to_ui(delay, std::move(action));
    };
}

void DevErerApp::quit_app(const void* /*icon*/, const void* /*item*/) {
    is_running = false;
    wake_loop();
    post_to_ui(0ms, [this] { platform_.desktop->ui_loop().stop(); });
    process_.end_process(0);
}

void DevErerApp::quit_app_ui() {
    quit_app(nullptr, nullptr);
}

void DevErerApp::log_crash(const std::string& message) {
    crash_log_.log_crash(message);
}

void DevErerApp::update_ui_state_safe(MuteState state) {
    applied_mute_state_ = state;
    post_to_ui(0ms, [this, state] {
        if (instance_control_ != nullptr) {
            instance_control_->muted_changed(state);
        }
        main_window_->show_state(state);
        tray_icon->set_image(ui::tray_image_for(state));
        if (setting_is_on(settings_keys::SHOW_OSD)) {
            osd_->show_osd(state);
        }
    });
}

void DevErerApp::update_info_label_safe() {
    // The line shows the settings and the latch as they are when it is drawn, not when it was asked for.
    post_to_ui(0ms, [this] { main_window_->update_info(config, manual_open_mic); });
}

void DevErerApp::play_sound_safe(MuteState state) {
    bool play_sounds = false;
    {
        std::lock_guard lock(config_lock);
        play_sounds = setting_is_on(settings_keys::PLAY_SOUNDS);
    }
    if (!play_sounds) {
        return;
    }
    const int frequency = state == MuteState::Muted ? SOUND_MUTE_FREQ : SOUND_UNMUTE_FREQ;
    platform::Beeper& beeper = *platform_.beeper;
    // A beep leaves nothing on its thread, so it takes a parked one: a new thread can take milliseconds to
    // start, and the tone should follow the change at once.
    process_.start_reusable_thread([&beeper, frequency] {
        try {
            beeper.beep(frequency, SOUND_DURATION);
        } catch (...) {
            // No sound device, or the tone refused: this beep is lost, nothing else changes.
        }
    });
}

void DevErerApp::open_settings() {
    ui::SettingsDialogHost host{
        .config = [this]() -> const SettingsRecord& { return config; },
        .store_setting = [this](std::string_view key,
                                SettingsRecord value) { store_setting(key, std::move(value)); },
        .save_config =
            [this] {
                // Every value is stored by now: the loop takes them in one cycle.
                wake_loop();
                // A failed save is not shown: the record in memory stays in force for the rest of the run,
                // and the old file stays whole for the next start.
                static_cast<void>(settings_store_.save_config(config));
                bind_global_shortcuts();
            },
        .apply_startup_setting = [this] { return apply_startup_setting(); },
        .show_warning =
            [this](const ui::WindowView& owner, const std::string& title, const std::string& text) {
                platform_.desktop->message_boxes().show(platform::BoxKind::Warning, &owner, title, text);
            },
        .start_background_thread =
            [this](std::function<void()> body) { process_.start_background_thread(std::move(body)); },
        .make_key_event_source = [make_source = platform_.make_key_event_source]()
            -> std::shared_ptr<platform::KeyEventSource> { return make_source(); },
        .post_to_ui = ui_poster(),
        .hotkey_binding = [this] { return main_window_->binding(); },
    };
    settings_dialog_ = std::make_unique<ui::SettingsDialog>(
        std::move(host),
        [this](const ui::SettingsDialogContent& content, ui::SettingsDialogCommands commands) {
            return platform_.desktop->open_settings_dialog(*root, content, std::move(commands));
        });
}

void DevErerApp::check_for_updates() {
    update_flow_->check_for_updates();
}

void DevErerApp::minimize_to_tray() {
    main_window_->minimize_to_tray();
}

void DevErerApp::close_main_window() {
    // Asked at every close: a tray host that came up after the start takes the window from then on.
    if (platform_.desktop->has_system_tray()) {
        minimize_to_tray();
    } else {
        main_window_->minimize();
    }
}

void DevErerApp::restore_window(const void* /*icon*/, const void* /*item*/) {
    // The tray calls this from its own thread: the window is only ever touched on the UI thread.
    post_to_ui(0ms, [this] { main_window_->restore_window(); });
}

std::optional<std::string> DevErerApp::apply_startup_setting() {
    std::optional<std::string> not_registered =
        tarvik::apply_startup_setting(config, *platform_.run_at_login);
    if (not_registered) {
        // At start no window exists yet; the settings dialog shows the same text in a box at its save.
        std::fputs((*not_registered + "\n").c_str(), stderr);
        std::fflush(stderr);
    }
    return not_registered;
}

void DevErerApp::setup_ui() {
    ui::MainWindowCommands commands{
        .close_requested = [this] { close_main_window(); },
        .open_settings = [this] { open_settings(); },
        .exit = [this] { quit_app_ui(); },
        .check_for_updates = [this] { check_for_updates(); },
    };
    root = platform_.desktop->make_main_window(ui::main_window_content(), std::move(commands));
    main_window_.emplace(*root);
    osd_.emplace([this](const ui::OsdContent& content) { return platform_.desktop->open_osd(content); },
                 [this] { return platform_.desktop->primary_screen(); }, ui_poster());
    setup_update_flow();
}

void DevErerApp::setup_update_flow() {
    update_flow_.emplace(update::UpdateFlowHost{
        .make_http_client = platform_.make_http_client,
        .show_message_box =
            [this](platform::BoxKind kind, const std::string& title, const std::string& text) {
                return platform_.desktop->message_boxes().show(kind, root.get(), title, text);
            },
        .post_to_ui = ui_poster(),
        .start_background_thread =
            [this](std::function<void()> body) { process_.start_background_thread(std::move(body)); },
        .open_progress_window =
            [this](const ui::ProgressWindowContent& content) {
                return platform_.desktop->open_progress_window(*root, content);
            },
        .installer_launcher = [this] { return platform_.installer_launcher.get(); },
        .end_process = [this](int exit_code) { process_.end_process(exit_code); },
    });
}

void DevErerApp::setup_tray() {
    ui::TrayCommands commands{
        .show = [this] { restore_window(); },
        .check_for_updates = [this] { check_for_updates(); },
        .exit = [this] { quit_app(nullptr, nullptr); },
    };
    tray_icon = platform_.desktop->make_tray(ui::tray_content(std::move(commands)));
    // Every way out ends the process at once, and Windows keeps a dead program's icon until the pointer
    // passes over it: the icon goes first, however the process ends.
    process_.before_end([this] { tray_icon->remove_before_exit(); });
}

void DevErerApp::observe_hotkey_binding() {
    if (!platform_.global_shortcuts) {
        return;
    }
    hotkey_path_notice_.emplace(ui::HotkeyPathNoticeHost{
        .marks = platform_.notice_marks.get(),
        .show_information =
            [this](const std::string& title, const std::string& text) {
                platform_.desktop->message_boxes().show(platform::BoxKind::Information, root.get(), title,
                                                        text);
            },
        .post_to_ui = ui_poster(),
    });
    platform_.global_shortcuts->observe(
        [this](const platform::HotkeyBinding& binding) { show_hotkey_binding(binding); });
}

void DevErerApp::show_hotkey_binding(const platform::HotkeyBinding& binding) {
    main_window_->show_binding(binding, config);
    if (settings_dialog_) {
        settings_dialog_->show_binding(binding);  // nothing once it has closed
    }
    hotkey_path_notice_->on_binding(binding);
}

void DevErerApp::start_io_thread() {
    auto ports = std::make_shared<AppLoopPorts>(*this, loop_commands_, [this](LoopSettings& settings) {
        std::lock_guard lock(config_lock);
        if (settings.generation == config_generation_) {
            return;
        }
        settings = read_loop_settings(config);
        settings.generation = config_generation_;
    });
    // Before the first cycle: a save after this wakes the loop, one before it is read by that cycle.
    auto hand_out_wake_up = [this](std::shared_ptr<platform::LoopWakeUp> wake_up) {
        std::lock_guard lock(config_lock);
        loop_wake_up_ = std::move(wake_up);
    };
    // The loop's thread is detached at once: it never keeps the process alive and is never joined.
    process_.start_background_thread([this, ports, hand_out_wake_up] {
        io_loop(*ports, platform_.make_loop_devices, hand_out_wake_up, is_running, manual_open_mic,
                [this](const std::string& message) { log_crash(message); });
        // A verb posted from now on would wait for nobody, and the state last applied is enforced by nobody.
        loop_commands_.close();
        if (is_running) {
            post_to_ui(0ms, [this] { main_window_->show_loop_ended(); });
        }
    });
}

void DevErerApp::start_instance_control() {
    if (!platform_.instance_control) {
        return;
    }
    try {
        platform_.instance_control->start(
            [this](platform::ControlVerb verb) { return answer_control(verb); });
        instance_control_ = platform_.instance_control.get();
    } catch (const platform::ControlNameTaken& taken) {
        std::fputs(("Command-line control unavailable: " + std::string(taken.what()) + "\n").c_str(), stderr);
        std::fflush(stderr);
        show_control_name_taken(taken.what());
    } catch (const std::exception& failure) {
        // The program is whole without it: only the command line cannot reach this instance, which the
        // window says where a shortcut's silent failure would not.
        std::fputs(("Command-line control unavailable: " + std::string(failure.what()) + "\n").c_str(),
                   stderr);
        std::fflush(stderr);
        main_window_->show_control_warning(ui::control_unavailable_note(failure.what()));
    }
}

void DevErerApp::show_control_name_taken(const std::string& reason) {
    main_window_->show_control_warning(ui::control_name_taken_note(reason));
    platform::NoticeMarks* marks = platform_.notice_marks.get();
    if (marks == nullptr || marks->was_shown(ui::CONTROL_NAME_TAKEN_NOTICE)) {
        return;
    }
    // Remembered before it shows, as every one-time box: one left open at the end still counts as read.
    marks->remember_shown(ui::CONTROL_NAME_TAKEN_NOTICE);
    post_to_ui(0ms, [this, notice = ui::control_name_taken_notice(reason)] {
        platform_.desktop->message_boxes().show(platform::BoxKind::Warning, root.get(), notice.title,
                                                notice.text);
    });
}

std::optional<MuteState> DevErerApp::answer_control(platform::ControlVerb verb) {
    using Outcome = LoopCommands::Answer::Outcome;
    if (verb == platform::ControlVerb::Query) {
        // Once the loop has ended, the state it applied last is what the microphones had, not what they are
        // kept at: a "muted" then would promise what nothing enforces.
        if (loop_commands_.ended()) {
            return std::nullopt;
        }
        return applied_mute_state_.load();
    }
    if (verb == platform::ControlVerb::ShowWindow) {
        restore_window(nullptr, nullptr);
        return loop_commands_.ended() ? std::nullopt : std::optional(applied_mute_state_.load());
    }
    const LoopCommands::Answer answer =
        loop_commands_.post_and_wait(verb, CONTROL_ANSWER_TIMEOUT, [this] { wake_loop(); });
    switch (answer.outcome) {
        case Outcome::Applied:
            return answer.state;
        case Outcome::Withdrawn:
        case Outcome::LoopEnded:
            return std::nullopt;
        case Outcome::StillApplying:
            break;
    }
    throw std::runtime_error("its control loop took the request but had not finished applying it within " +
                             std::to_string(CONTROL_ANSWER_TIMEOUT.count() / 1000) +
                             " s; it takes effect when the loop goes on");
}

// A copy started minimised, whose tray icon never made it (a shell that was not ready at login), can be
// reached no other way. Whatever the answer, the second start goes on to its box.
void DevErerApp::show_running_instance() {
    if (!platform_.make_instance_control_client) {
        return;
    }
    try {
        static_cast<void>(platform_.make_instance_control_client()->send(platform::ControlVerb::ShowWindow));
    } catch (...) {
        // The box says what matters: it runs already.
    }
}

void DevErerApp::bind_global_shortcuts() {
    if (!platform_.global_shortcuts) {
        return;
    }
    platform::DesktopHotkeys hotkeys{.toggle = text_of(config, settings_keys::HOTKEY),
                                     .push_to_talk = std::nullopt,
                                     .mute = text_of(config, settings_keys::MUTE_HOTKEY),
                                     .unmute = text_of(config, settings_keys::UNMUTE_HOTKEY),
                                     .push_to_mute = text_of(config, settings_keys::PTM_HOTKEY)};
    if (setting_is_on(settings_keys::PTT_MODE)) {
        hotkeys.push_to_talk = text_of(config, settings_keys::PTT_HOTKEY);
    }
    if (hotkeys == bound_hotkeys_) {
        return;  // a save that changed no hotkey and not the mode keeps the desktop's binding
    }
    bound_hotkeys_ = hotkeys;
    platform_.global_shortcuts->bind(hotkeys);
}

void DevErerApp::wake_loop() {
    std::shared_ptr<platform::LoopWakeUp> wake_up;
    {
        std::lock_guard lock(config_lock);
        wake_up = loop_wake_up_;
    }
    if (wake_up) {
        wake_up->wake();
    }
}

// Value and generation change under the same lock, so the control loop cannot see the new number
// with the old value. A key not yet present is added, and storing an equal value still counts as a
// change. Nothing is written to the file here.
void DevErerApp::store_setting(std::string_view key, SettingsRecord value) {
    std::lock_guard lock(config_lock);
    config[std::string(key)] = std::move(value);
    ++config_generation_;
}

bool DevErerApp::setting_is_on(const char* key) const {
    return is_on(config, key);
}

}  // namespace tarvik
