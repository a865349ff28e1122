#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tarvik::platform {

// The account this process runs as, read from its token, and the logon session it runs in: who may reach
// the running instance's control, and where.
class CurrentUser {
  public:
    // Throws std::runtime_error when the process's own token cannot be read.
    CurrentUser();

    PSID sid() const noexcept { return const_cast<BYTE*>(sid_.data()); }
    // "S-1-5-21-..."
    const std::string& sid_string() const noexcept { return sid_string_; }
    DWORD session_id() const noexcept { return session_id_; }
    bool is(PSID other) const noexcept;

  private:
    std::vector<BYTE> sid_;
    std::string sid_string_;
    DWORD session_id_ = 0;
};

}  // namespace tarvik::platform
