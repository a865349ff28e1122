#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/installer_launcher.h"

namespace tarvik::fake {

// Answers as told and remembers which files it was asked about, and whether each still existed then.
class FakeInstallerLauncher final : public platform::InstallerLauncher {
  public:
    std::optional<std::string> verify_signature(const std::filesystem::path& installer) override {
        verified.push_back(installer);
        return verify_refusal;
    }
    std::optional<std::string> launch(const std::filesystem::path& installer) override {
        launched.push_back(installer);
        launched_file_existed.push_back(std::filesystem::exists(installer));
        return launch_failure;
    }

    std::optional<std::string> verify_refusal;
    std::optional<std::string> launch_failure;
    std::vector<std::filesystem::path> verified;
    std::vector<std::filesystem::path> launched;
    std::vector<bool> launched_file_existed;
};

}  // namespace tarvik::fake
