#pragma once

#include "platform/instance_guard.h"

namespace tarvik::platform {

// A named mutex without a namespace prefix, so it lives in the logon session's own namespace: another
// user's session does not block a start.
class WindowsInstanceGuard final : public InstanceGuard {
  public:
    InstanceClaim claim(const std::string& app_name) override;
};

}  // namespace tarvik::platform
