#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/run_at_login.h"

namespace tarvik::platform {

// The folder of the user's XDG autostart entries, from the values of $XDG_CONFIG_HOME and $HOME (null when
// unset). A config home that is unset, empty or relative is ignored, as the XDG base directory rules say.
// Throws std::runtime_error when neither gives an absolute folder.
std::filesystem::path xdg_autostart_directory(const char* config_home, const char* home);

// The value of a desktop entry's Exec key that runs `executable` with no arguments: the path quoted and
// escaped for the Exec field, then escaped as a string value.
std::string desktop_entry_exec_value(const std::filesystem::path& executable);

// The path of the program that `exe_link` (a process's /proc/PID/exe) names. When that file was replaced
// or removed since the process started, the program that now lives at its path, if any. Throws
// std::runtime_error when no program can be named: the caller then leaves the entry as it is.
std::filesystem::path running_executable_path(const std::filesystem::path& exe_link);

// Why the program file at `executable` is unfit to start at login: it (after links) or its folder belongs
// to neither root nor the running user, or its group or others may write to it (to the folder: without the
// sticky bit). Nothing when it is fit.
std::optional<std::string> executable_unfit_for_login(const std::filesystem::path& executable);

// Run at login through `<autostart folder>/<app name>.desktop`, which desktop sessions start at login.
class XdgAutostart final : public RunAtLogin {
  public:
    // The folder follows $XDG_CONFIG_HOME and $HOME as they are at each call.
    XdgAutostart() = default;
    // A fixed folder.
    explicit XdgAutostart(std::filesystem::path autostart_directory);

    std::filesystem::path executable_path() override;
    std::optional<std::string> unfit_for_login(const std::filesystem::path& executable) override;
    void register_program(std::string_view app_name, const std::filesystem::path& executable) override;
    void unregister_program(std::string_view app_name) override;

  private:
    std::filesystem::path entry_path(std::string_view app_name) const;

    std::filesystem::path autostart_directory_;  // empty: from the environment
};

}  // namespace tarvik::platform
