#include <clocale>
#include <string>

#include "app/crash_log.h"
#include "app/dev_erer_app.h"
#include "app/process_control.h"
#include "common/constants.h"
#include "platform/crash_hooks.h"
#include "platform/platform.h"

int main() {
    using namespace tarvik;
    SystemProcessControl process;
    auto platform = platform::make_platform_basics();
    CrashLog crash_log(*platform.files, *platform.text_codec, *platform.clock);
    // The entry is written first: it matters more than the tray icon, whose removal waits on another thread.
    platform::install_crash_hooks([&crash_log, &process](const std::string& trace) {
        exception_hook(crash_log, trace);
        process.run_before_end();
    });
    // Text files are read and written in the system's encoding, which the locale tells on Linux.
    std::setlocale(LC_ALL, "");
    if (const auto reason = platform::desktop_unavailable_reason()) {
        report_start_failure(crash_log, *reason);
        process.end_process(1);
    }

    platform::add_desktop_facilities(platform);
    // CONFIG_FILE: fixed once, here.
    const auto config_file = platform.files->home_directory() / std::string(CONFIG_FILE_NAME);
    DevErerApp app(platform, crash_log, process, config_file);
    app.run();
    process.end_process(0);
}
