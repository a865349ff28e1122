#pragma once

#include <string>

namespace tarvik::platform {

enum class InstanceClaim {
    First,           // no other instance runs in this logon session; the claim is held until the process ends
    AlreadyRunning,  // another instance of this logon session holds the claim
    Unavailable,     // the claim could not be made for another reason; the caller starts unguarded
};

// The once-per-logon-session guard. The claim is never given back by the program: the system frees it when
// the process ends, whichever way it ends.
class InstanceGuard {
  public:
    virtual ~InstanceGuard() = default;
    [[nodiscard]] virtual InstanceClaim claim(const std::string& app_name) = 0;
};

}  // namespace tarvik::platform
