#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/control/current_user.h"

namespace tarvik::platform {

// Pipes have no per-session namespace (unlike the instance mutex), so the session and the user are in the
// name: "\\.\pipe\Tarvik-<session id>-<user SID>". The name only keeps instances apart; who may connect is
// the DACL's business, and whom a client trusts is the owner's.
std::wstring control_pipe_name(const CurrentUser& user);

// What each connection of the control pipe may do: read and write its messages, and read the pipe's
// security to check its owner. Not FILE_CREATE_PIPE_INSTANCE: nobody adds instances to the one server.
inline constexpr DWORD CONTROL_PIPE_CLIENT_ACCESS =
    FILE_GENERIC_READ | (FILE_GENERIC_WRITE & ~FILE_CREATE_PIPE_INSTANCE);

// The control pipe's security: owned by the user, and a protected DACL with one entry granting that user
// CONTROL_PIPE_CLIENT_ACCESS. Everyone, Anonymous, the network and every other account get nothing, since a
// DACL grants only what it lists. The owner is set explicitly because an elevated process would otherwise
// make the Administrators group the owner, which a client cannot tell from any other administrator's pipe.
class OwnerOnlyPipeSecurity {
  public:
    // Throws std::runtime_error when the descriptor cannot be built.
    explicit OwnerOnlyPipeSecurity(const CurrentUser& user);
    OwnerOnlyPipeSecurity(const OwnerOnlyPipeSecurity&) = delete;
    OwnerOnlyPipeSecurity& operator=(const OwnerOnlyPipeSecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() noexcept { return &attributes_; }

  private:
    std::vector<BYTE> owner_;
    std::vector<BYTE> dacl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// True when the pipe behind `pipe` is owned by `user`. Only the user (or an administrator, who could take
// the account anyway) can make a pipe the user owns, so a pipe of that name made by another account first
// is told apart here before its answer is believed. False when the owner cannot be read.
bool pipe_owned_by(HANDLE pipe, const CurrentUser& user) noexcept;

}  // namespace tarvik::platform
