#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "common/constants.h"
#include "mute/control_loop.h"
#include "mute/polling_loop_events.h"
#include "platform/linux/audio/beeper_pulse.h"
#include "platform/linux/audio/capture_endpoints_pulse.h"
#include "platform/linux/control/instance_control_client_dbus.h"
#include "platform/linux/control/instance_control_server_dbus.h"
#include "platform/linux/control/instance_guard_flock.h"
#include "platform/linux/desktop/desktop_qt.h"
#include "platform/linux/keys/keyboard_state_x11.h"
#include "platform/linux/keys/loop_events_x11.h"
#include "platform/linux/keys/recording_key_events.h"
#include "platform/linux/loop_wait.h"
#include "platform/linux/shortcuts/desktop_shortcut_state.h"
#include "platform/linux/shortcuts/global_shortcuts_portal.h"
#include "platform/linux/shortcuts/loop_events_desktop_shortcuts.h"
#include "platform/linux/shortcuts/session_type.h"
#include "platform/linux/system/files_posix.h"
#include "platform/linux/system/local_clock_posix.h"
#include "platform/linux/system/loop_timer_monotonic.h"
#include "platform/linux/system/notice_marks_xdg.h"
#include "platform/linux/system/run_at_login_xdg.h"
#include "platform/linux/system/text_codec_iconv.h"
#include "platform/linux/update/http_client_curl.h"
#include "platform/platform.h"
#include "ui/hotkey_path_text.h"

namespace tarvik::platform {

namespace {

// Key events where the X server has them, in one wait with the sound server's notices; where it has not, the
// loop polls the keyboard as it always could, and the endpoints are looked at in every cycle.
LoopDevices make_loop_devices() {
    LoopDevices devices;
    auto wait = std::make_shared<LoopWait>();
    try {
        devices.events = std::make_unique<X11LoopEvents>(wait);
    } catch (const std::exception& failure) {
        wait.reset();
        devices.events = std::make_unique<PollingLoopEvents>(
            std::make_unique<X11KeyboardState>(),
            std::make_unique<MonotonicLoopTimer>(std::chrono::milliseconds(CONTROL_LOOP_PERIOD_MS)));
        devices.polling_reason = failure.what();
    }
    devices.endpoints = std::make_unique<PulseCaptureEndpoints>(std::string(), std::move(wait));
    return devices;
}

// One line on standard error, at start: which way the hotkeys come.
void announce_hotkey_path(const HotkeyBinding& binding) {
    std::fputs((ui::hotkey_path_line(binding) + "\n").c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

Platform make_platform_basics() {
    // Standard output may be a pipe whose reader has gone (a closed terminal, `tarvik | head`): a write to it
    // must fail as a write, not end the program through SIGPIPE. A signal's disposition is process-wide by
    // the system's design, so it is set here, once, at start.
    std::signal(SIGPIPE, SIG_IGN);
    Platform platform;
    platform.files = std::make_unique<LinuxFiles>();
    platform.text_codec = std::make_unique<LinuxTextCodec>();
    platform.clock = std::make_unique<LinuxLocalClock>();
    return platform;
}

std::unique_ptr<InstanceControlClient> make_instance_control_client() {
    return std::make_unique<DbusInstanceControlClient>();
}

void add_desktop_facilities(Platform& platform) {
    platform.instance_guard = std::make_unique<LinuxInstanceGuard>();
    auto recording = recording_key_events();
    platform.desktop = std::make_unique<qt::QtDesktop>(std::move(recording.dialog_keys));
    platform.make_loop_devices = make_loop_devices;
    if (is_wayland_session()) {
        // X11 clients see keys there only while an X11 window has the focus: the desktop's global shortcuts
        // stand in front of the X11 keys once they are bound.
        auto shortcut_state = std::make_shared<DesktopShortcutState>();
        platform.make_loop_devices = [shortcut_state] {
            LoopDevices devices = make_loop_devices();
            devices.events =
                std::make_unique<DesktopShortcutLoopEvents>(std::move(devices.events), shortcut_state);
            return devices;
        };
        platform.global_shortcuts =
            std::make_unique<PortalGlobalShortcuts>(shortcut_state, announce_hotkey_path);
    } else {
        announce_hotkey_path(HotkeyBinding{});  // the keyboard read as a whole
    }
    platform.make_key_event_source = std::move(recording.make_source);
    platform.beeper = std::make_unique<PulseBeeper>();
    platform.run_at_login = std::make_unique<XdgAutostart>();
    platform.notice_marks = std::make_unique<XdgNoticeMarks>(
        xdg_state_directory(std::getenv("XDG_STATE_HOME"), std::getenv("HOME")));
    platform.instance_control = std::make_unique<DbusInstanceControlServer>();
    platform.make_instance_control_client = make_instance_control_client;
    platform.make_http_client = [] {
        return std::make_unique<CurlHttpClient>(std::string(UPDATE_TRUSTED_CA_FILE));
    };
    // No launcher: Linux has no system facility that vouches for an installer's publisher, so nothing
    // downloaded is ever started, and updates come through the package manager.
}

}  // namespace tarvik::platform
