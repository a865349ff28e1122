#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/beeper.h"
#include "platform/capture_endpoints.h"
#include "platform/desktop.h"
#include "platform/files.h"
#include "platform/global_shortcuts.h"
#include "platform/http_client.h"
#include "platform/installer_launcher.h"
#include "platform/instance_control.h"
#include "platform/instance_guard.h"
#include "platform/key_event_source.h"
#include "platform/local_clock.h"
#include "platform/loop_events.h"
#include "platform/notice_marks.h"
#include "platform/run_at_login.h"
#include "platform/text_codec.h"

namespace tarvik::platform {

// Every facility of one platform, chosen once by make_platform(). The control loop's devices are made by a
// factory because they belong to the loop's thread (COM is initialised there on Windows); the factory throws
// when the thread cannot use the audio system at all. Key event sources are made one per recording, on the
// recording thread.
struct Platform {
    std::unique_ptr<Files> files;
    std::unique_ptr<TextCodec> text_codec;
    std::unique_ptr<LocalClock> clock;
    std::unique_ptr<InstanceGuard> instance_guard;
    std::unique_ptr<Desktop> desktop;
    // The microphones and the events that wake the control loop, made on the loop's thread.
    std::function<LoopDevices()> make_loop_devices;
    std::function<std::unique_ptr<KeyEventSource>()> make_key_event_source;
    std::unique_ptr<Beeper> beeper;
    std::unique_ptr<RunAtLogin> run_at_login;
    // Made one per exchange, on the thread that uses it.
    std::function<std::unique_ptr<HttpClient>()> make_http_client;
    // Null where downloaded installers are never started.
    std::unique_ptr<InstallerLauncher> installer_launcher;
    // The desktop's global-shortcuts service, where the hotkeys go through one (Wayland); null elsewhere.
    std::unique_ptr<GlobalShortcuts> global_shortcuts;
    // Where one-time notices are remembered; null where the program has none to show.
    std::unique_ptr<NoticeMarks> notice_marks;
    // The command-line control's end in the running instance.
    std::unique_ptr<InstanceControlServer> instance_control;
    // A second start's way to the running instance, to bring its window up; null where there is none.
    std::function<std::unique_ptr<InstanceControlClient>()> make_instance_control_client;
};

// Files, codec and clock only: enough for the crash log before anything else is set up.
Platform make_platform_basics();

// The command line's end of the control: needs no desktop, and claims nothing.
std::unique_ptr<InstanceControlClient> make_instance_control_client();

// Why this machine cannot give Tarvik the desktop it needs, as one sentence a person can act on; nothing when
// it can. Asked before add_desktop_facilities, which may end the process without a word when it is missing.
[[nodiscard]] std::optional<std::string> desktop_unavailable_reason();

// Adds the instance guard, the desktop, the loop's devices, the beeper, run-at-login and the factories. Call
// on the main thread, which becomes the UI thread.
void add_desktop_facilities(Platform& platform);

}  // namespace tarvik::platform
