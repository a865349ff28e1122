#include "platform/windows/keys/foreground_integrity.h"

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/windows/unique_handle.h"

namespace tarvik::platform {
namespace {

// The token's mandatory integrity level (SECURITY_MANDATORY_*_RID); nothing when it cannot be read.
std::optional<DWORD> integrity_level(HANDLE token) {
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size < sizeof(TOKEN_MANDATORY_LABEL)) {
        return std::nullopt;
    }
    // operator new's alignment suits the label's pointer.
    std::vector<std::byte> buffer(size);
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) {
        return std::nullopt;
    }
    const PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    if (count == 0) {
        return std::nullopt;
    }
    return *GetSidSubAuthority(sid, count - 1U);
}

DWORD own_integrity_level() {
    KernelHandle token;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        if (const auto level = integrity_level(token.get())) {
            return *level;
        }
    }
    // An unelevated program's level, the one it nearly always has.
    return SECURITY_MANDATORY_MEDIUM_RID;
}

}  // namespace

bool window_outranks_this_process(HWND window) {
    DWORD process_id = 0;
    if (window == nullptr || GetWindowThreadProcessId(window, &process_id) == 0 || process_id == 0 ||
        process_id == GetCurrentProcessId()) {
        return false;
    }
    // A refusal counts as "above". An unelevated program may open an elevated process of its own user for
    // PROCESS_QUERY_LIMITED_INFORMATION, but the elevated process's token admits only the Administrators and
    // SYSTEM to TOKEN_QUERY (its default DACL), so OpenProcessToken fails with ERROR_ACCESS_DENIED; the
    // processes of SYSTEM and of other accounts (the secure desktop's, a program run as an administrator) are
    // closed the same way. Every process at or below this one's level, of this user, lets it read the token.
    // So "cannot read its token" is what an elevated window looks like from here, and the hook is blind to it
    // just the same. Any other failure (the process has ended) counts as not above: no hotkey is taken from
    // anyone.
    const KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    KernelHandle token;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, token.put())) {
        return GetLastError() == ERROR_ACCESS_DENIED;
    }
    const auto level = integrity_level(token.get());
    return level && *level > own_integrity_level();
}

}  // namespace tarvik::platform
