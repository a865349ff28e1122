#pragma once

#include <string>

namespace tarvik::platform {

enum class InstanceClaim {
    First,           // no other instance holds the claim; it is held until the process ends
    AlreadyRunning,  // another instance holds the claim
    Unavailable,     // the claim could not be made for another reason; the caller starts unguarded
};

// The single-instance guard: once per logon session on Windows, once per user on Linux (where the sound
// server and the session bus are the user's, shared by the user's logins). The claim is never given back by
// the program: the system frees it when the process ends, whichever way it ends.
class InstanceGuard {
  public:
    virtual ~InstanceGuard() = default;
    [[nodiscard]] virtual InstanceClaim claim(const std::string& app_name) = 0;
};

}  // namespace tarvik::platform
