#include "platform/windows/windows_instance_guard.h"

#include <windows.h>

#include "platform/windows/utf16_text.h"

namespace tarvik::platform {

InstanceClaim WindowsInstanceGuard::claim(const std::string& app_name) {
    const std::wstring mutex_name = utf8_to_utf16(app_name + "_Mutex");
    // The handle is deliberately never closed: holding it for the life of the process is the claim, and the
    // system frees the name when the process ends, however it ends.
    const HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) {
        return InstanceClaim::AlreadyRunning;
    }
    return mutex == nullptr ? InstanceClaim::Unavailable : InstanceClaim::First;
}

}  // namespace tarvik::platform
