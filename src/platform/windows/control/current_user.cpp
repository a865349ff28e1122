#include "platform/windows/control/current_user.h"

#include <windows.h>
// After windows.h:
#include <sddl.h>

#include <stdexcept>
#include <string>

#include "platform/windows/unique_handle.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {

namespace {

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

CurrentUser::CurrentUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) fail("cannot open this process's token");
    const KernelHandle owned_token(token);

    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0) fail("cannot read the user of this process's token");
    std::vector<BYTE> user_buffer(size);
    if (!GetTokenInformation(token, TokenUser, user_buffer.data(), size, &size)) {
        fail("cannot read the user of this process's token");
    }
    const PSID user_sid = reinterpret_cast<const TOKEN_USER*>(user_buffer.data())->User.Sid;
    sid_.resize(GetLengthSid(user_sid));
    if (!CopySid(static_cast<DWORD>(sid_.size()), sid_.data(), user_sid)) fail("cannot copy the user's SID");

    UniqueHandle<wchar_t*, &LocalFree> text;
    if (!ConvertSidToStringSidW(sid(), text.put())) fail("cannot write the user's SID as text");
    sid_string_ = utf16_to_utf8(text.get());

    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session_id_))
        fail("cannot tell this process's session");
}

bool CurrentUser::is(PSID other) const noexcept {
    return other != nullptr && IsValidSid(other) && EqualSid(sid(), other);
}

}  // namespace tarvik::platform
