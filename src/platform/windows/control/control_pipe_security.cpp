#include "platform/windows/control/control_pipe_security.h"

#include <windows.h>
// After windows.h:
#include <aclapi.h>

#include <stdexcept>
#include <string>

#include "platform/windows/unique_handle.h"

namespace tarvik::platform {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("cannot build the security of the instance's objects: ") + what +
                             " (error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

OwnerOnlySecurity::OwnerOnlySecurity(const CurrentUser& user, DWORD access) {
    const DWORD sid_size = GetLengthSid(user.sid());
    owner_.resize(sid_size);
    if (!CopySid(sid_size, owner_.data(), user.sid())) fail("the owner");

    // An ACE's SID takes the place of its SidStart member.
    const DWORD allowed_size = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid_size;
    dacl_.resize(sizeof(ACL) + allowed_size);
    auto* dacl = reinterpret_cast<ACL*>(dacl_.data());
    if (!InitializeAcl(dacl, static_cast<DWORD>(dacl_.size()), ACL_REVISION)) fail("the DACL");
    if (!AddAccessAllowedAce(dacl, ACL_REVISION, access, owner_.data())) fail("its entry");

    SID_IDENTIFIER_AUTHORITY label_authority = SECURITY_MANDATORY_LABEL_AUTHORITY;
    BYTE medium[SECURITY_MAX_SID_SIZE];
    if (!InitializeSid(medium, &label_authority, 1)) fail("the label");
    *GetSidSubAuthority(medium, 0) = SECURITY_MANDATORY_MEDIUM_RID;
    const DWORD label_size = sizeof(SYSTEM_MANDATORY_LABEL_ACE) - sizeof(DWORD) + GetLengthSid(medium);
    sacl_.resize(sizeof(ACL) + label_size);
    auto* sacl = reinterpret_cast<ACL*>(sacl_.data());
    if (!InitializeAcl(sacl, static_cast<DWORD>(sacl_.size()), ACL_REVISION)) fail("the SACL");
    if (!AddMandatoryAce(sacl, ACL_REVISION, 0,
                         SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP, medium)) {
        fail("the label's entry");
    }

    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) fail("the descriptor");
    if (!SetSecurityDescriptorOwner(&descriptor_, owner_.data(), FALSE)) fail("the owner");
    if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE)) fail("the DACL");
    if (!SetSecurityDescriptorSacl(&descriptor_, TRUE, sacl, FALSE)) fail("the SACL");
    // Protected: nothing is inherited into it from anywhere.
    if (!SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        fail("its control");

    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

bool object_owned_by(HANDLE object, const CurrentUser& user) noexcept {
    PSID owner = nullptr;
    // The owner points into the descriptor, which goes with it.
    UniqueHandle<PSECURITY_DESCRIPTOR, &LocalFree> descriptor;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                        nullptr, descriptor.put()) != ERROR_SUCCESS) {
        return false;
    }
    return user.is(owner);
}

}  // namespace tarvik::platform
