#include "app/dev_erer_app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "app/constants.h"
#include "mute/control_loop.h"
#include "mute/hotkey.h"

namespace tarvik {
namespace {

// The control loop's view of the application and of the platform; lives on the loop's thread.
class AppLoopPorts final : public ControlLoopPorts {
  public:
    AppLoopPorts(DevErerApp& app, std::function<LoopSettings()> read_settings,
                 platform::KeyboardState& keyboard, std::unique_ptr<platform::CaptureEndpoints> endpoints)
        : app_(app),
          read_settings_(std::move(read_settings)),
          keyboard_(keyboard),
          endpoints_(std::move(endpoints)) {}

    LoopSettings read_settings() override { return read_settings_(); }

    bool is_hotkey_held(std::string_view hotkey) override {
        const auto chord = parse_hotkey(hotkey);
        if (!chord) {
            throw std::invalid_argument("unknown key in hotkey \"" + std::string(hotkey) + "\"");
        }
        return keyboard_.all_held(*chord);
    }

    void apply_mute(bool is_muted) override { endpoints_->apply_mute(is_muted); }
    void apply_mute_to_arrivals(bool is_muted) override { endpoints_->apply_mute_to_arrivals(is_muted); }
    void play_sound_safe(bool is_muted) override { app_.play_sound_safe(is_muted); }
    void update_ui_state_safe(bool is_muted) override { app_.update_ui_state_safe(is_muted); }
    void update_info_label_safe() override { app_.update_info_label_safe(); }

  private:
    DevErerApp& app_;
    std::function<LoopSettings()> read_settings_;
    platform::KeyboardState& keyboard_;
    std::unique_ptr<platform::CaptureEndpoints> endpoints_;
};

}  // namespace

DevErerApp::DevErerApp(platform::Platform& platform, CrashLog& crash_log, std::filesystem::path config_file)
    : platform_(platform),
      crash_log_(crash_log),
      ui_queue_(*platform.ui_loop),
      settings_store_(*platform.files, *platform.text_codec, std::move(config_file)) {
    // 1. The guard comes first: a second instance reads no settings and shows nothing but its box.
    mutex = platform_.instance_guard->claim(std::string(APP_NAME));
    if (mutex == platform::InstanceClaim::AlreadyRunning) {
        platform_.ui_loop->show_error_box("Error", std::string(APP_NAME) + " is already running!");
        end_process(1);
    }
    // 2-5.
    is_running = true;
    config = settings_store_.load_config();
    apply_startup_setting();
    manual_open_mic = false;
    input_thread.reset();
    // 6-8.
    setup_ui();
    setup_tray();
    // 9.
    start_io_thread();
    // 10. The main window is hidden before the UI loop first runs, so it never shows.
    if (const auto start_minimized = config.find("start_minimized");
        start_minimized != config.end() && is_on(*start_minimized)) {
        // The main window does not exist yet; hiding it belongs here once it does.
    }
}

void DevErerApp::run() {
    platform_.ui_loop->run();
}

void DevErerApp::post_to_ui(int delay_ms, std::function<void()> action) {
    ui_queue_.post_to_ui(delay_ms, std::move(action));
}

void DevErerApp::quit_app(const void* /*icon*/, const void* /*item*/) {
    is_running = false;
    post_to_ui(0, [this] { platform_.ui_loop->stop(); });
    end_process(0);
}

void DevErerApp::quit_app_ui() {
    quit_app(nullptr, nullptr);
}

void DevErerApp::log_crash(const std::string& message) {
    crash_log_.log_crash(message);
}

void DevErerApp::update_ui_state_safe(bool /*is_muted*/) {
    // The status line, the tray image and the on-screen display are posted from here once they exist.
}

void DevErerApp::update_info_label_safe() {
    // The main window's info line is posted from here once it exists; it reads config and manual_open_mic
    // when it is drawn.
}

void DevErerApp::play_sound_safe(bool /*is_muted*/) {
    // The feedback beep is added with the desktop interface; it reads play_sounds under config_lock.
}

void DevErerApp::apply_startup_setting() {
    // Brings the run-at-login entry into line with run_on_startup; added with that feature.
}

void DevErerApp::setup_ui() {
    // The main window, its dark theme, status and info lines are added with the desktop interface.
}

void DevErerApp::setup_tray() {
    // The tray icon and its thread are added with the desktop interface.
}

void DevErerApp::start_io_thread() {
    auto make_ports = [this]() -> std::unique_ptr<ControlLoopPorts> {
        auto read_settings = [this] {
            std::lock_guard lock(config_lock);
            return read_loop_settings(config);
        };
        return std::make_unique<AppLoopPorts>(*this, read_settings, *platform_.keyboard,
                                              platform_.make_capture_endpoints());
    };
    std::thread thread([this, make_ports] {
        io_loop(
            make_ports, is_running, manual_open_mic,
            [this](const std::string& message) { log_crash(message); },
            [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); });
    });
    input_thread = thread.get_id();
    thread.detach();
}

void end_process(int exit_code) {
    std::fflush(nullptr);
    std::_Exit(exit_code);
}

}  // namespace tarvik
