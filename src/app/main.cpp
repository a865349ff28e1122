#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/crash_log.h"
#include "app/dev_erer_app.h"
#include "app/process_control.h"
#include "common/constants.h"
#include "platform/crash_hooks.h"
#include "platform/platform.h"

namespace {

// Writes the command line's lines and gives its exit code; flushed, since the process ends right after.
int finish_command(const tarvik::CommandOutput& output, int exit_code) {
    std::fputs(output.standard_output.c_str(), stdout);
    std::fputs(output.standard_error.c_str(), stderr);
    std::fflush(stdout);
    std::fflush(stderr);
    return exit_code;
}

}  // namespace

int main(int argc, char* argv[]) {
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

    // A verb for the running instance needs no desktop, claims no guard and reads no settings.
    const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const CommandLine command_line = parse_command_line(arguments);
    if (command_line.kind == CommandLine::Kind::Unusable) {
        return finish_command({{}, usage_line(argc > 0 ? argv[0] : "")}, EXIT_USAGE);
    }
    if (command_line.kind == CommandLine::Kind::SendVerb) {
        CommandOutput output;
        const int exit_code =
            run_control_verb(*platform::make_instance_control_client(), command_line.verb, output);
        return finish_command(output, exit_code);
    }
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
