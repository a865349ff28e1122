#pragma once

#include "platform/installer_launcher.h"

namespace tarvik::platform {

// Authenticode through WinVerifyTrust, plus a check of the signer's chain of its own: Wine's WinVerifyTrust
// accepts a signature whose root nobody trusts. Files start through the shell.
class WindowsInstallerLauncher final : public InstallerLauncher {
  public:
    std::optional<std::string> verify_signature(const std::filesystem::path& installer) override;
    std::optional<std::string> launch(const std::filesystem::path& installer) override;
};

}  // namespace tarvik::platform
