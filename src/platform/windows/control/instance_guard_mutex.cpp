#include "platform/windows/control/instance_guard_mutex.h"

#include "platform/windows/utf16_text.h"

namespace tarvik::platform {

InstanceClaim instance_claim_of(bool mutex_created, DWORD error) noexcept {
    if (error == ERROR_ALREADY_EXISTS || (!mutex_created && error == ERROR_ACCESS_DENIED)) {
        return InstanceClaim::AlreadyRunning;
    }
    return mutex_created ? InstanceClaim::First : InstanceClaim::Unavailable;
}

InstanceClaim WindowsInstanceGuard::claim(const std::string& app_name) {
    const std::wstring mutex_name = utf8_to_utf16(app_name + "_Mutex");
    // The handle is deliberately never closed: holding it for the life of the process is the claim, and the
    // system frees the name when the process ends, however it ends.
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
    return instance_claim_of(mutex != nullptr, GetLastError());
}

}  // namespace tarvik::platform
