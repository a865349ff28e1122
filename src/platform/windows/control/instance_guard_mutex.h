#pragma once

#include <windows.h>

#include <optional>

#include "platform/instance_guard.h"
#include "platform/windows/control/integrity_level.h"

namespace tarvik::platform {

// Who made a mutex of the instance's name that existed already, as far as its security tells.
struct MutexMaker {
    // The user, or the Administrators group (an elevated copy of a build that left the owner to the system).
    bool owner_trusted = false;
    IntegrityLevel level = SECURITY_MANDATORY_MEDIUM_RID;  // its label's; Medium when it has none
};

// What CreateMutexW's result, the error right after it and the existing mutex's maker (nothing when its
// security cannot be read) say about another instance. Access denied means the name exists but this
// process may not open it: the running copy is elevated (its mutex carries an administrator-only DACL) or
// belongs to another integrity level of this session. That is another instance too, unless the mutex's own
// security says it is not one: sandboxed code or another account may make a mutex of the name first, and
// holding it must not keep the program from starting. Such a mutex leaves the start unguarded, as does a
// failure for another reason.
InstanceClaim instance_claim_of(bool mutex_created, DWORD error,
                                const std::optional<MutexMaker>& maker) noexcept;

// A named mutex without a namespace prefix, so it lives in the logon session's own namespace: another
// user's session does not block a start. It is made with the user-only security of the instance's objects
// (Medium label, no read or write up), so code below Medium can neither open nor hold it.
class WindowsInstanceGuard final : public InstanceGuard {
  public:
    [[nodiscard]] InstanceClaim claim(const std::string& app_name) override;
};

}  // namespace tarvik::platform
