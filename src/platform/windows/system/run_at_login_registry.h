#pragma once

#include "platform/run_at_login.h"

namespace tarvik::platform {

// The current user's Run key: one REG_SZ value per program, named after it, holding the quoted executable
// path. The key itself belongs to Windows: it is opened, never created.
class RegistryRunAtLogin final : public RunAtLogin {
  public:
    std::filesystem::path executable_path() override;
    // Unfit when the file or its folder is owned by anyone but the user, SYSTEM, the Administrators or
    // TrustedInstaller, or when its DACL lets anyone else write, replace or re-permission the file, or add
    // or remove files in the folder (a planted DLL beside the program would load with it), or has no DACL.
    std::optional<std::string> unfit_for_login(const std::filesystem::path& executable) override;
    void register_program(std::string_view app_name, const std::filesystem::path& executable) override;
    void unregister_program(std::string_view app_name) override;
};

}  // namespace tarvik::platform
