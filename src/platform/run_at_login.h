#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarvik::platform {

// The system's list of programs started at the user's login (the Run key on Windows, an XDG autostart entry
// on Linux). Every operation throws std::runtime_error when it fails.
class RunAtLogin {
  public:
    virtual ~RunAtLogin() = default;

    // The running program's own executable, as a full path.
    virtual std::filesystem::path executable_path() = 0;

    // Why `executable` is not fit to be started at every login, in words for the user: its file belongs to
    // someone other than the user or the system, or someone else may change it or its folder. Nothing when
    // it is fit. A program that another account can replace would run as the user at the next login.
    virtual std::optional<std::string> unfit_for_login(const std::filesystem::path& executable) = 0;

    // Makes `executable` start at login under `app_name`, replacing whatever that entry held before.
    virtual void register_program(std::string_view app_name, const std::filesystem::path& executable) = 0;

    // Removes the entry of `app_name`; one that is not there is no failure.
    virtual void unregister_program(std::string_view app_name) = 0;
};

}  // namespace tarvik::platform
