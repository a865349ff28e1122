#include "platform/windows/update/private_folder_security.h"

#include <stdexcept>
#include <string>

#include "platform/windows/control/current_user.h"

namespace tarvik::platform {
namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string("Could not build the download folder's security: ") + what +
                             " (error " + std::to_string(GetLastError()) + ").");
}

// The ACE's SID takes the place of its SidStart member.
DWORD ace_size(const std::vector<BYTE>& sid) {
    return static_cast<DWORD>(sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid.size());
}

constexpr DWORD INHERITED_BY_CONTENTS = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;

}  // namespace

PrivateFolderSecurity::PrivateFolderSecurity() {
    const CurrentUser user;
    const DWORD sid_size = GetLengthSid(user.sid());
    owner_.resize(sid_size);
    if (!CopySid(sid_size, owner_.data(), user.sid())) fail("the owner");
    DWORD administrators_size = SECURITY_MAX_SID_SIZE;
    administrators_.resize(administrators_size);
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators_.data(),
                            &administrators_size))
        fail("the Administrators group");
    administrators_.resize(administrators_size);

    dacl_.resize(sizeof(ACL) + ace_size(owner_) + ace_size(administrators_));
    auto* dacl = reinterpret_cast<ACL*>(dacl_.data());
    if (!InitializeAcl(dacl, static_cast<DWORD>(dacl_.size()), ACL_REVISION)) fail("the DACL");
    if (!AddAccessAllowedAceEx(dacl, ACL_REVISION, INHERITED_BY_CONTENTS, FILE_ALL_ACCESS, owner_.data()))
        fail("the user's entry");
    if (!AddAccessAllowedAceEx(dacl, ACL_REVISION, INHERITED_BY_CONTENTS,
                               FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, administrators_.data()))
        fail("the Administrators' entry");

    if (!InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) fail("the descriptor");
    if (!SetSecurityDescriptorOwner(&descriptor_, owner_.data(), FALSE)) fail("the owner");
    if (!SetSecurityDescriptorDacl(&descriptor_, TRUE, dacl, FALSE)) fail("the DACL");
    // Protected: nothing of the temporary folder's entries is inherited.
    if (!SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        fail("its control");

    attributes_.nLength = sizeof(attributes_);
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

}  // namespace tarvik::platform
