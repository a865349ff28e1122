/*
 * Runs external programs for the tests and collects what they print. run_command builds the
 * argument and environment arrays, spawns the program under timeout with both output streams on
 * one pipe, and reaps it only after reading to the end, since a child blocked on a full pipe would
 * never exit. on_path searches PATH without starting anything.
 */
#include "support/command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace tarvik::testing {

CommandResult run_command(const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& environment, int timeout_s) {
    // With 20 seconds this becomes "timeout --kill-after=2 20 program ...": SIGTERM after 20
    // seconds, SIGKILL 2 seconds later if that did not help.
    std::vector<std::string> full_argv{"timeout", "--kill-after=2", std::to_string(timeout_s)};
    full_argv.insert(full_argv.end(), argv.begin(), argv.end());
    // Pointers are taken only once full_argv is complete, because growing the vector can move the
    // strings.
    std::vector<char*> arg_pointers;
    for (auto& arg : full_argv) {
        arg_pointers.push_back(arg.data());
    }
    arg_pointers.push_back(nullptr);

    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        // An inherited "LC_ALL=de" is dropped when the caller passes LC_ALL, so the name does not
        // appear twice.
        if (environment.count(text.substr(0, text.find('='))) == 0) {
            entries.push_back(text);
        }
    }
    for (const auto& [name, value] : environment) {
        entries.push_back(name + "=" + value);
    }
    std::vector<char*> env_pointers;
    for (auto& entry : entries) {
        env_pointers.push_back(entry.data());
    }
    env_pointers.push_back(nullptr);

    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], 2);
    pid_t pid = -1;
    const int spawned =
        posix_spawnp(&pid, "timeout", &actions, nullptr, arg_pointers.data(), env_pointers.data());
    posix_spawn_file_actions_destroy(&actions);
    // While this process held a write end, the read below would never see the end of the output.
    close(pipe_ends[1]);

    CommandResult result;
    if (spawned != 0) {
        close(pipe_ends[0]);
        return result;
    }
    char buffer[4096];
    while (true) {
        // The output ends when the last process holding the write end closes it, so a daemon
        // started by the command must not keep it.
        const ssize_t count = read(pipe_ends[0], buffer, sizeof buffer);
        if (count > 0) {
            result.output.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    close(pipe_ends[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (!folder.empty() && access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace tarvik::testing
