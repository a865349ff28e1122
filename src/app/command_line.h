#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/instance_control.h"

namespace tarvik {

// What the program's arguments ask for.
struct CommandLine {
    enum class Kind {
        StartProgram,  // no argument: the program itself, as always
        SendVerb,      // one verb for the running instance, then exit
        Unusable,      // anything else: the usage line, then exit 2
    };
    Kind kind = Kind::StartProgram;
    platform::ControlVerb verb = platform::ControlVerb::Query;
};

// `arguments` without the program's own name.
[[nodiscard]] CommandLine parse_command_line(const std::vector<std::string_view>& arguments);

// The one line on standard error for arguments that mean nothing.
std::string usage_line(std::string_view program_name);

// Where the command line's run of one verb writes: one line each, with its line break.
struct CommandOutput {
    std::string standard_output;
    std::string standard_error;
};

inline constexpr int EXIT_DONE = 0;
inline constexpr int EXIT_NOT_DONE = 1;  // no instance, it did not apply the verb, or not to the state asked
inline constexpr int EXIT_USAGE = 2;

// Sends `verb` to this user's running instance and says how it went: exit 0 and, for `--status` alone,
// "muted" or "open"; exit 1 and one line on standard error when no instance runs, it failed, or the state
// after `--mute` is not muted or after `--unmute` not open.
int run_control_verb(platform::InstanceControlClient& client, platform::ControlVerb verb,
                     CommandOutput& output);

}  // namespace tarvik
