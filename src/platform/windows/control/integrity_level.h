#pragma once

#include <windows.h>

#include <optional>

namespace tarvik::platform {

// Integrity levels as the RIDs of their label SIDs (SECURITY_MANDATORY_LOW_RID, _MEDIUM_RID, ...). The
// user's ordinary programs run at Medium; sandboxed code (a browser's renderer, an AppContainer) at Low or
// below, and it may make pipes and mutexes of any name it can guess.
using IntegrityLevel = DWORD;

// True for Medium and above; an unknown level is never trusted.
bool is_trusted_level(std::optional<IntegrityLevel> level) noexcept;

// The mandatory label of the kernel object behind `object`: an object without one counts as Medium, as the
// system's access check takes it. Nothing when its security cannot be read.
std::optional<IntegrityLevel> label_level_of(HANDLE object) noexcept;

// The integrity level of the process's token, opened with the least access there is for it. Nothing when the
// process cannot be opened or its token read.
std::optional<IntegrityLevel> process_level_of(DWORD process_id) noexcept;

// Who serves the pipe behind the client's handle `pipe`, as far as its integrity goes: the lower of the
// pipe's label and the serving process's level. Nothing when either cannot be read.
std::optional<IntegrityLevel> pipe_server_level(HANDLE pipe) noexcept;

}  // namespace tarvik::platform
