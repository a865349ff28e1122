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
#include "platform/windows/caller_console.h"
#include "platform/windows/low_level_hook_key_event_source.h"
#include "platform/windows/named_pipe_control_client.h"
#include "platform/windows/named_pipe_control_server.h"
#include "platform/windows/registry_run_at_login.h"
#include "platform/windows/waitable_loop_timer.h"
#include "platform/windows/windows_beeper.h"
#include "platform/windows/windows_capture_endpoints.h"
#include "platform/windows/windows_desktop.h"
#include "platform/windows/windows_files.h"
#include "platform/windows/windows_installer_launcher.h"
#include "platform/windows/windows_instance_guard.h"
#include "platform/windows/windows_keyboard_state.h"
#include "platform/windows/windows_local_clock.h"
#include "platform/windows/windows_loop_events.h"
#include "platform/windows/windows_text_codec.h"
#include "platform/windows/winhttp_client.h"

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
        try {
            devices.events = std::make_unique<WindowsLoopEvents>(endpoints->change_event());
        } catch (const std::exception& refused) {
            devices.events = std::make_unique<PollingLoopEvents>(
                std::make_unique<WindowsKeyboardState>(),
                std::make_unique<WaitableLoopTimer>(std::chrono::milliseconds(CONTROL_LOOP_PERIOD_MS)));
            devices.polling_reason = refused.what();
        }
        devices.endpoints = std::move(endpoints);
        return devices;
    };
    platform.make_key_event_source = [] { return std::make_unique<LowLevelHookKeyEventSource>(); };
    platform.beeper = std::make_unique<WindowsBeeper>();
    platform.run_at_login = std::make_unique<RegistryRunAtLogin>();
    platform.make_http_client = [] { return std::make_unique<WinHttpClient>(); };
    platform.installer_launcher = std::make_unique<WindowsInstallerLauncher>(
        Publisher{std::string(UPDATE_PUBLISHER), parse_thumbprints(UPDATE_PUBLISHER_SHA256)});
    platform.instance_control = std::make_unique<NamedPipeControlServer>();
}

}  // namespace tarvik::platform
