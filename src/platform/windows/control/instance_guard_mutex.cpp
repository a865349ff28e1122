#include "platform/windows/control/instance_guard_mutex.h"

#include <windows.h>
// After windows.h:
#include <aclapi.h>

#include <memory>

#include "platform/windows/control/control_pipe_security.h"
#include "platform/windows/control/current_user.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {

namespace {

bool owner_trusted(HANDLE mutex, const CurrentUser* user) noexcept {
    PSID owner = nullptr;
    UniqueHandle<PSECURITY_DESCRIPTOR, &LocalFree> descriptor;
    if (GetSecurityInfo(mutex, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, descriptor.put()) != ERROR_SUCCESS ||
        owner == nullptr) {
        return false;
    }
    return (user != nullptr && user->is(owner)) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid);
}

// The maker of the mutex of `name` that exists already; `existing` is the handle CreateMutexW gave, if any.
std::optional<MutexMaker> maker_of(HANDLE existing, const std::wstring& name,
                                   const CurrentUser* user) noexcept {
    KernelHandle opened;
    if (existing == nullptr) {
        // Its owner may read its security whatever its DACL says.
        opened = KernelHandle(OpenMutexW(READ_CONTROL, FALSE, name.c_str()));
        if (!opened) return std::nullopt;
        existing = opened.get();
    }
    const std::optional<IntegrityLevel> level = label_level_of(existing);
    if (!level) return std::nullopt;
    return MutexMaker{.owner_trusted = owner_trusted(existing, user), .level = *level};
}

}  // namespace

InstanceClaim instance_claim_of(bool mutex_created, DWORD error,
                                const std::optional<MutexMaker>& maker) noexcept {
    if (error == ERROR_ALREADY_EXISTS || (!mutex_created && error == ERROR_ACCESS_DENIED)) {
        if (maker && (!maker->owner_trusted || !is_trusted_level(maker->level))) {
            return InstanceClaim::Unavailable;
        }
        return InstanceClaim::AlreadyRunning;
    }
    return mutex_created ? InstanceClaim::First : InstanceClaim::Unavailable;
}

InstanceClaim WindowsInstanceGuard::claim(const std::string& app_name) {
    const std::wstring mutex_name = utf8_to_utf16(app_name + "_Mutex");
    // Without the user's identity the mutex is made with the default security, as the system gives it.
    std::unique_ptr<CurrentUser> user;
    std::unique_ptr<OwnerOnlySecurity> security;
    try {
        user = std::make_unique<CurrentUser>();
        security = std::make_unique<OwnerOnlySecurity>(*user, MUTEX_ALL_ACCESS);
    } catch (...) {
        security.reset();
    }
    // The handle is deliberately never closed: holding it for the life of the process is the claim, and the
    // system frees the name when the process ends, however it ends.
    const HANDLE mutex = CreateMutexW(security ? security->attributes() : nullptr, TRUE, mutex_name.c_str());
    const DWORD error = GetLastError();
    std::optional<MutexMaker> maker;
    if (error == ERROR_ALREADY_EXISTS || (mutex == nullptr && error == ERROR_ACCESS_DENIED)) {
        maker = maker_of(mutex, mutex_name, user.get());
    }
    const InstanceClaim claim = instance_claim_of(mutex != nullptr, error, maker);
    // A mutex someone else made is not this instance's claim: holding it would keep nothing out.
    if (claim != InstanceClaim::First && mutex != nullptr) CloseHandle(mutex);
    return claim;
}

}  // namespace tarvik::platform
