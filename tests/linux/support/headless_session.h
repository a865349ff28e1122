#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/command.h"

namespace tarvik::testing {

// A private X server, window manager and sound server with three fake microphones (mic1, the default, mic2,
// mic3) and a speaker sink "spk", brought up by scripts/headless-session.sh in a fresh directory and ended
// with it. The sound server is the one TARVIK_SOUND_SERVER names (PulseAudio unless it says pipewire).
class HeadlessSession {
  public:
    HeadlessSession();  // throws std::runtime_error when the session does not come up
    ~HeadlessSession();

    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    // The first program the session needs that is not installed, or empty.
    static std::string missing_program();

    const std::string& display() const { return environment_.at("DISPLAY"); }
    const std::string& pulse_server() const { return environment_.at("PULSE_SERVER"); }
    const std::map<std::string, std::string>& environment() const { return environment_; }

    // Runs a program inside the session (pactl, xdotool, ...).
    CommandResult run(const std::vector<std::string>& argv) const;
    // Like run(), but a failure of the program throws.
    std::string must_run(const std::vector<std::string>& argv) const;

    // Kills the sound server and starts a fresh one on the same socket: its sources are new and unmuted.
    void restart_sound();
    // Plugs in one more fake microphone, the way the session's sound server makes them.
    void add_microphone(const std::string& name);

    bool is_source_muted(const std::string& source) const;

  private:
    void session_script(const std::string& action, const std::vector<std::string>& extra = {}) const;

    std::filesystem::path dir_;
    std::map<std::string, std::string> environment_;
};

}  // namespace tarvik::testing
