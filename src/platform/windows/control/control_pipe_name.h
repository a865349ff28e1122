#pragma once

#include <optional>
#include <string>

#include "platform/windows/control/current_user.h"

namespace tarvik::platform {

// Where a session's control pipe is made and found. Pipes have no per-session namespace (unlike the
// instance mutex), and their names are open to every account of the machine, so a name that others could
// work out could be taken first by any of them. The pipe's name is therefore "<prefix>-<random part>",
// the random part chosen anew at every start, and published where only the user can read it: a value of a
// volatile key under HKEY_CURRENT_USER, gone at logoff, one value per logon session.
struct ControlPipePlace {
    std::wstring name_prefix;  // "\\.\pipe\Tarvik-<session id>-<user SID>"
    std::wstring key_path;     // under HKEY_CURRENT_USER
    std::wstring value_name;   // "Session <session id>"
};

// The place of this user's session.
ControlPipePlace session_control_pipe_place(const CurrentUser& user);

// 128 bits from the system's random number generator, as 32 lower-case hex digits. Throws
// std::runtime_error when the generator fails.
std::wstring random_pipe_part();

std::wstring control_pipe_name(const ControlPipePlace& place, const std::wstring& random_part);

// Writes `pipe_name` to the place's value; the key is made volatile, readable by the user alone, when it is
// missing. Throws std::runtime_error when it cannot be written.
void publish_control_pipe_name(const ControlPipePlace& place, const std::wstring& pipe_name,
                               const CurrentUser& user);

// The name published at `place`: nothing when none is, or when the value is not a name this place makes.
// A published name may be stale (the instance ended without a word): its pipe is then missing.
std::optional<std::wstring> published_control_pipe_name(const ControlPipePlace& place);

}  // namespace tarvik::platform
