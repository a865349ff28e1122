#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tarvik::platform {

// Hands a downloaded installer to the system, once its publisher's signature has been verified. UI thread.
class InstallerLauncher {
  public:
    virtual ~InstallerLauncher() = default;

    // Nothing when the file's signature verifies and its signer's chain ends in a trusted root; otherwise
    // the reason, as the system words it where it has words for it. A system that cannot verify installers
    // refuses every file, saying so.
    virtual std::optional<std::string> verify_signature(const std::filesystem::path& installer) = 0;

    // Starts the file with the system's default action for it (the shell's "open"); nothing when the system
    // accepted it, otherwise its description of the failure.
    virtual std::optional<std::string> launch(const std::filesystem::path& installer) = 0;
};

}  // namespace tarvik::platform
