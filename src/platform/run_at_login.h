#pragma once

#include <filesystem>
#include <string_view>

namespace tarvik::platform {

// The system's list of programs started at the user's login (the Run key on Windows, an XDG autostart entry
// on Linux). Every operation throws std::runtime_error when it fails.
class RunAtLogin {
  public:
    virtual ~RunAtLogin() = default;

    // The running program's own executable, as a full path.
    virtual std::filesystem::path executable_path() = 0;

    // Makes `executable` start at login under `app_name`, replacing whatever that entry held before.
    virtual void register_program(std::string_view app_name, const std::filesystem::path& executable) = 0;

    // Removes the entry of `app_name`; one that is not there is no failure.
    virtual void unregister_program(std::string_view app_name) = 0;
};

}  // namespace tarvik::platform
