#include <windows.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "common/constants.h"
#include "mute/control_loop.h"
#include "mute/polling_loop_events.h"
#include "platform/platform.h"
#include "platform/windows/audio/beeper_win32.h"
#include "platform/windows/audio/capture_endpoints_core_audio.h"
#include "platform/windows/control/caller_console.h"
#include "platform/windows/control/instance_control_client_named_pipe.h"
#include "platform/windows/control/instance_control_server_named_pipe.h"
#include "platform/windows/control/instance_guard_mutex.h"
#include "platform/windows/desktop/desktop_win32.h"
#include "platform/windows/keys/key_event_source_low_level_hook.h"
#include "platform/windows/keys/keyboard_state_win32.h"
#include "platform/windows/keys/loop_events_win32.h"
#include "platform/windows/system/files_win32.h"
#include "platform/windows/system/local_clock_win32.h"
#include "platform/windows/system/loop_timer_waitable.h"
#include "platform/windows/system/run_at_login_registry.h"
#include "platform/windows/system/session_notices_win32.h"
#include "platform/windows/system/text_codec_win32.h"
#include "platform/windows/update/http_client_winhttp.h"
#include "platform/windows/update/installer_launcher_win32.h"

namespace tarvik::platform {

Platform make_platform_basics() {
    Platform platform;
    platform.files = std::make_unique<WindowsFiles>();
    platform.text_codec = std::make_unique<WindowsTextCodec>();
    platform.clock = std::make_unique<WindowsLocalClock>();
    return platform;
}

// Only the command line makes one: its answer needs the caller's console.
std::unique_ptr<InstanceControlClient> make_instance_control_client() {
    attach_to_callers_console();
    return std::make_unique<NamedPipeControlClient>();
}

// Every Windows session that can start a GUI program has a desktop for it.
std::optional<std::string> desktop_unavailable_reason() {
    return std::nullopt;
}

void add_desktop_facilities(Platform& platform) {
    platform.instance_guard = std::make_unique<WindowsInstanceGuard>();
    platform.desktop = std::make_unique<WindowsDesktop>();
    platform.make_loop_devices = [] {
        std::unique_ptr<WindowsCaptureEndpoints> endpoints = make_windows_capture_endpoints();
        LoopDevices devices;
        std::unique_ptr<WindowsSessionNotices> session;
        try {
            session = std::make_unique<WindowsSessionNotices>();
        } catch (const std::exception&) {
            // Without the notices the session counts as always in front, as before they existed.
        }
        try {
            auto events = std::make_unique<WindowsLoopEvents>(endpoints->change_event(),
                                                              session ? session->notice_event() : nullptr);
            if (session) {
                // After sleep and at unlock Windows may have dropped the key hook without a word. The notices
                // end before the events do (LoopDevices holds them last), so the pointer outlives every call.
                session->when_input_may_be_lost([hooked = events.get()] { hooked->reinstall_key_hook(); });
            }
            devices.events = std::move(events);
        } catch (const std::exception& refused) {
            devices.events = std::make_unique<PollingLoopEvents>(
                std::make_unique<WindowsKeyboardState>(),
                std::make_unique<WaitableLoopTimer>(std::chrono::milliseconds(CONTROL_LOOP_PERIOD_MS)));
            devices.polling_reason = refused.what();
        }
        devices.endpoints = std::move(endpoints);
        devices.session = std::move(session);
        return devices;
    };
    platform.make_key_event_source = [] { return std::make_unique<LowLevelHookKeyEventSource>(); };
    platform.beeper = std::make_unique<WindowsBeeper>();
    platform.run_at_login = std::make_unique<RegistryRunAtLogin>();
    platform.make_http_client = [] { return std::make_unique<WinHttpClient>(); };
    platform.installer_launcher = std::make_unique<WindowsInstallerLauncher>(
        Publisher{std::string(UPDATE_PUBLISHER), parse_pins(UPDATE_PUBLISHER_SHA256)});
    platform.instance_control = std::make_unique<NamedPipeControlServer>();
    platform.make_instance_control_client = [] {
        // Windows lets the running copy take the foreground only when this process, which the user has just
        // started, gives it leave.
        AllowSetForegroundWindow(ASFW_ANY);
        return std::make_unique<NamedPipeControlClient>();
    };
}

}  // namespace tarvik::platform
