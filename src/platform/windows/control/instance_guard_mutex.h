#pragma once

#include <windows.h>

#include "platform/instance_guard.h"

namespace tarvik::platform {

// What CreateMutexW's result and the error right after it say about another instance. Access denied means
// the name exists but this process may not open it: the running copy is elevated (its mutex carries an
// administrator-only DACL) or belongs to another integrity level of this session. That is another instance
// too; only a failure for another reason leaves the start unguarded.
InstanceClaim instance_claim_of(bool mutex_created, DWORD error) noexcept;

// A named mutex without a namespace prefix, so it lives in the logon session's own namespace: another
// user's session does not block a start.
class WindowsInstanceGuard final : public InstanceGuard {
  public:
    [[nodiscard]] InstanceClaim claim(const std::string& app_name) override;
};

}  // namespace tarvik::platform
