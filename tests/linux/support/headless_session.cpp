#include "support/headless_session.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>

namespace tarvik::testing {

std::string HeadlessSession::missing_program() {
    std::vector<std::string> programs{"Xvfb", "openbox", "xprop", "xdotool", "pactl"};
    const char* server = std::getenv("TARVIK_SOUND_SERVER");
    if (server != nullptr && std::string_view(server) == "pipewire") {
        programs.insert(programs.end(), {"pipewire", "wireplumber", "pipewire-pulse", "dbus-daemon"});
    } else {
        programs.emplace_back("pulseaudio");
    }
    for (const auto& program : programs) {
        if (!on_path(program)) {
            return program;
        }
    }
    return {};
}

HeadlessSession::HeadlessSession() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvik-session-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a directory for the session");
    }
    dir_ = pattern;
    try {
        session_script("start");
    } catch (...) {
        std::filesystem::remove_all(dir_);
        throw;
    }
    // The script writes plain "export NAME=value" lines; the directory name needs no quoting.
    std::ifstream env_file(dir_ / "env");
    for (std::string line; std::getline(env_file, line);) {
        const std::string prefix = "export ";
        const auto equals = line.find('=');
        if (line.rfind(prefix, 0) == 0 && equals != std::string::npos) {
            environment_[line.substr(prefix.size(), equals - prefix.size())] = line.substr(equals + 1);
        }
    }
    environment_.emplace("LC_ALL", "C");  // the answers of pactl are read in English
}

HeadlessSession::~HeadlessSession() {
    try {
        session_script("stop");
    } catch (...) {
        // The stop already killed what it could; nothing more to do in a destructor.
    }
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void HeadlessSession::add_microphone(const std::string& name) {
    session_script("add-microphone", {name});
}

void HeadlessSession::session_script(const std::string& action, const std::vector<std::string>& extra) const {
    std::vector<std::string> argv{TARVIK_HEADLESS_SESSION_SCRIPT, action, dir_.string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // The session belongs to this test process, not to the `timeout` that runs the script: it ends once the
    // test process is gone, even when a time-out kills it before the destructor runs.
    const auto result = run_command(argv, {{"TARVIK_SESSION_OWNER", std::to_string(getpid())}}, 60);
    if (result.exit_code != 0) {
        throw std::runtime_error("headless-session.sh " + action + " failed: " + result.output);
    }
}

CommandResult HeadlessSession::run(const std::vector<std::string>& argv) const {
    return run_command(argv, environment_);
}

std::string HeadlessSession::must_run(const std::vector<std::string>& argv) const {
    auto result = run(argv);
    if (result.exit_code != 0) {
        throw std::runtime_error(argv.front() + " failed: " + result.output);
    }
    return result.output;
}

void HeadlessSession::restart_sound() {
    session_script("restart-sound");
}

bool HeadlessSession::is_source_muted(const std::string& source) const {
    const auto output = must_run({"pactl", "get-source-mute", source});
    if (output.find("Mute: yes") != std::string::npos) {
        return true;
    }
    if (output.find("Mute: no") != std::string::npos) {
        return false;
    }
    throw std::runtime_error("unexpected pactl answer: " + output);
}

}  // namespace tarvik::testing
