#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/installer_launcher.h"

namespace tarvik::platform {

// Linux has no system facility that vouches for an installer's publisher, so no downloaded file is ever
// started: every file is refused, with the way to update instead.
class LinuxInstallerLauncher final : public InstallerLauncher {
  public:
    std::optional<std::string> verify_signature(const std::filesystem::path& installer) override;
    std::optional<std::string> launch(const std::filesystem::path& installer) override;
};

}  // namespace tarvik::platform
