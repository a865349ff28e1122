#pragma once

#include <windows.h>

#include <vector>

namespace tarvik::platform {

// The security a download's folder is made with, in place of whatever the temporary folder would pass on
// (a TEMP on a shared folder can let other accounts in): owned by the running user, and a protected DACL
// that inherits nothing and that the folder's files inherit: the user may do anything, the Administrators
// group (who could take ownership anyway, and as whom an elevation by another account runs the installer)
// may read and run, nobody else may do anything. So no other account can swap the installer or plant a DLL
// beside it.
class PrivateFolderSecurity {
  public:
    // Throws std::runtime_error when the descriptor cannot be built.
    PrivateFolderSecurity();
    PrivateFolderSecurity(const PrivateFolderSecurity&) = delete;
    PrivateFolderSecurity& operator=(const PrivateFolderSecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

  private:
    std::vector<BYTE> owner_;
    std::vector<BYTE> administrators_;
    std::vector<BYTE> dacl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace tarvik::platform
