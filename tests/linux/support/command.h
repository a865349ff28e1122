#pragma once

#include <map>
#include <string>
#include <vector>

namespace tarvik::testing {

struct CommandResult {
    int exit_code = -1;  // -1 when the command could not be started or did not end normally
    std::string output;  // standard output and standard error, interleaved
};

// Runs a program to its end with `environment` added to this process's environment. The program is found on
// PATH and gets at most `timeout_s` seconds (coreutils timeout) before it is killed.
CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& environment = {}, int timeout_s = 20);

// Whether a program of that name is on PATH.
bool on_path(const std::string& program);

}  // namespace tarvik::testing
