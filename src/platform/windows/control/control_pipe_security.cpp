#include "platform/windows/control/control_pipe_security.h"

#include <windows.h>
// After windows.h:
#include <aclapi.h>

#include <stdexcept>
#include <string>

#include "common/constants.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("cannot build the control pipe's security: ") + what + " (error " +
                             std::to_string(GetLastError()) + ")");
}

}  // namespace

std::wstring control_pipe_name(const CurrentUser& user) {
    return L"\\\\.\\pipe\\" + utf8_to_utf16(std::string(APP_NAME)) + L"-" +
           std::to_wstring(user.session_id()) + L"-" + utf8_to_utf16(user.sid_string());
}

OwnerOnlyPipeSecurity::OwnerOnlyPipeSecurity(const CurrentUser& user) {
    const DWORD sid_size = GetLengthSid(user.sid());
    owner_.resize(sid_size);
    if (!CopySid(sid_size, owner_.data(), user.sid())) fail("the owner");

    // The ACE's SID takes the place of its SidStart member.
    const DWORD ace_size = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid_size;
    dacl_.resize(sizeof(ACL) + ace_size);
    auto* dacl = reinterpret_cast<ACL*>(dacl_.data());
    if (!InitializeAcl(dacl, static_cast<DWORD>(dacl_.size()), ACL_REVISION)) fail("the DACL");
    if (!AddAccessAllowedAce(dacl, ACL_REVISION, CONTROL_PIPE_CLIENT_ACCESS, owner_.data()))
        fail("its entry");

    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) fail("the descriptor");
    if (!SetSecurityDescriptorOwner(&descriptor_, owner_.data(), FALSE)) fail("the owner");
    if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE)) fail("the DACL");
    // Protected: nothing is inherited into it from anywhere.
    if (!SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        fail("its control");

    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

bool pipe_owned_by(HANDLE pipe, const CurrentUser& user) noexcept {
    PSID owner = nullptr;
    // The owner points into the descriptor, which goes with it.
    UniqueHandle<PSECURITY_DESCRIPTOR, &LocalFree> descriptor;
    if (GetSecurityInfo(pipe, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        descriptor.put()) != ERROR_SUCCESS) {
        return false;
    }
    return user.is(owner);
}

}  // namespace tarvik::platform
