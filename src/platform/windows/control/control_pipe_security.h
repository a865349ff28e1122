#pragma once

#include <windows.h>

#include <vector>

#include "platform/windows/control/current_user.h"

namespace tarvik::platform {

// What each connection of the control pipe may do: read and write its messages, and read the pipe's
// security to check its owner and label. Not FILE_CREATE_PIPE_INSTANCE: nobody adds instances to the one
// server.
inline constexpr DWORD CONTROL_PIPE_CLIENT_ACCESS =
    FILE_GENERIC_READ | (FILE_GENERIC_WRITE & ~FILE_CREATE_PIPE_INSTANCE);

// The security of the objects that stand for the running instance (the control pipe, the instance mutex,
// the key where the pipe's name is published): owned by the user, a protected DACL with one entry granting
// that user `access`, and a Medium mandatory label with no-write-up and no-read-up. Everyone, Anonymous,
// the network and every other account get nothing, since a DACL grants only what it lists; code of the
// same user running at low integrity (a sandbox, an AppContainer) can neither open the object nor read it.
// The owner is set explicitly because an elevated process would otherwise make the Administrators group the
// owner, which a client cannot tell from any other administrator's object. A process below Medium cannot
// set this label, so its objects are never taken for the user's.
class OwnerOnlySecurity {
  public:
    // Throws std::runtime_error when the descriptor cannot be built.
    OwnerOnlySecurity(const CurrentUser& user, DWORD access);
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

  private:
    std::vector<BYTE> owner_;
    std::vector<BYTE> dacl_;
    std::vector<BYTE> sacl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// True when the kernel object behind `object` is owned by `user`. Only the user (or an administrator, who
// could take the account anyway) can make an object the user owns, so a pipe of that name made by another
// account first is told apart here before its answer is believed. False when the owner cannot be read.
bool object_owned_by(HANDLE object, const CurrentUser& user) noexcept;

}  // namespace tarvik::platform
