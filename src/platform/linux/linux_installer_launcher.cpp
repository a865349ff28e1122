#include "platform/linux/linux_installer_launcher.h"

namespace tarvik::platform {
namespace {

constexpr const char* REFUSAL =
    "Installers can only be verified and started on Windows. On Linux, update Tarvik with your package "
    "manager.";

}  // namespace

std::optional<std::string> LinuxInstallerLauncher::verify_signature(const std::filesystem::path&) {
    return REFUSAL;
}

// Never reached after the refusal above; refuses as well should it ever be.
std::optional<std::string> LinuxInstallerLauncher::launch(const std::filesystem::path&) {
    return REFUSAL;
}

}  // namespace tarvik::platform
