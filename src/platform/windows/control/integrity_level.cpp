#include "platform/windows/control/integrity_level.h"

#include <windows.h>
// After windows.h:
#include <aclapi.h>

#include <algorithm>
#include <vector>

#include "platform/windows/unique_handle.h"

namespace tarvik::platform {

namespace {

IntegrityLevel level_of_label_sid(PSID sid) noexcept {
    return *GetSidSubAuthority(sid, *GetSidSubAuthorityCount(sid) - 1);
}

}  // namespace

bool is_trusted_level(std::optional<IntegrityLevel> level) noexcept {
    return level && *level >= SECURITY_MANDATORY_MEDIUM_RID;
}

std::optional<IntegrityLevel> label_level_of(HANDLE object) noexcept {
    ACL* sacl = nullptr;
    UniqueHandle<PSECURITY_DESCRIPTOR, &LocalFree> descriptor;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, LABEL_SECURITY_INFORMATION, nullptr, nullptr, nullptr,
                        &sacl, descriptor.put()) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (sacl == nullptr) return SECURITY_MANDATORY_MEDIUM_RID;
    ACL_SIZE_INFORMATION size{};
    if (!GetAclInformation(sacl, &size, sizeof(size), AclSizeInformation)) return std::nullopt;
    for (DWORD index = 0; index < size.AceCount; ++index) {
        void* entry = nullptr;
        if (!GetAce(sacl, index, &entry)) return std::nullopt;
        if (static_cast<ACE_HEADER*>(entry)->AceType != SYSTEM_MANDATORY_LABEL_ACE_TYPE) continue;
        auto* label = static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(entry);
        return level_of_label_sid(&label->SidStart);
    }
    return SECURITY_MANDATORY_MEDIUM_RID;
}

std::optional<IntegrityLevel> process_level_of(DWORD process_id) noexcept {
    const KernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
    if (!process) return std::nullopt;
    HANDLE token = nullptr;
    if (!OpenProcessToken(process.get(), TOKEN_QUERY, &token)) return std::nullopt;
    const KernelHandle owned_token(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<BYTE> buffer(size);
    if (!GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &size)) return std::nullopt;
    return level_of_label_sid(reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid);
}

std::optional<IntegrityLevel> pipe_server_level(HANDLE pipe) noexcept {
    ULONG server = 0;
    if (!GetNamedPipeServerProcessId(pipe, &server)) return std::nullopt;
    const std::optional<IntegrityLevel> process = process_level_of(server);
    const std::optional<IntegrityLevel> label = label_level_of(pipe);
    if (!process || !label) return std::nullopt;
    return std::min(*process, *label);
}

}  // namespace tarvik::platform
