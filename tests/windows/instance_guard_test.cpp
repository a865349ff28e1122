#include <windows.h>

// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/windows/control/control_pipe_security.h"
#include "platform/windows/control/current_user.h"
#include "platform/windows/control/instance_guard_mutex.h"
#include "platform/windows/control/integrity_level.h"
#include "platform/windows/unique_handle.h"

namespace tarvik::platform {
namespace {

// A name of its own per test run, so that parallel runs in one Wine session do not meet.
std::string unique_app_name(const std::string& base) {
    return base + "_" + std::to_string(GetCurrentProcessId());
}

TEST(WindowsInstanceGuardTest, FirstClaimWinsAndEveryLaterClaimFindsItRunning) {
    const std::string name = unique_app_name("TarvikGuardTest");
    WindowsInstanceGuard guard;
    EXPECT_EQ(guard.claim(name), InstanceClaim::First);
    EXPECT_EQ(guard.claim(name), InstanceClaim::AlreadyRunning);
    EXPECT_EQ(WindowsInstanceGuard().claim(name), InstanceClaim::AlreadyRunning);
    EXPECT_EQ(guard.claim(name + "_other"), InstanceClaim::First);
}

TEST(WindowsInstanceGuardTest, ClaimIsTheNamedMutexAndIsHeldByTheProcess) {
    const std::string name = unique_app_name("TarvikGuardMutex");
    ASSERT_EQ(WindowsInstanceGuard().claim(name), InstanceClaim::First);

    const std::wstring mutex_name(name.begin(), name.end());
    const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, (mutex_name + L"_Mutex").c_str());
    ASSERT_NE(mutex, nullptr) << "the claim is a mutex named <app name>_Mutex";
    // Initial ownership: this thread already owns it (a wait succeeds at once); the guard never closed it.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

TEST(WindowsInstanceGuardTest, ResultsOfCreateMutexAsTheClaimTheyMean) {
    constexpr std::optional<MutexMaker> UNREAD = std::nullopt;
    constexpr MutexMaker USERS{.owner_trusted = true, .level = SECURITY_MANDATORY_MEDIUM_RID};
    constexpr MutexMaker ELEVATED{.owner_trusted = true, .level = SECURITY_MANDATORY_HIGH_RID};
    constexpr MutexMaker SANDBOXED{.owner_trusted = true, .level = SECURITY_MANDATORY_LOW_RID};
    constexpr MutexMaker ANOTHER_ACCOUNT{.owner_trusted = false, .level = SECURITY_MANDATORY_MEDIUM_RID};
    struct Case {
        bool mutex_created;
        DWORD error;
        std::optional<MutexMaker> maker;
        InstanceClaim claim;
    };
    const Case cases[] = {
        {true, ERROR_SUCCESS, UNREAD, InstanceClaim::First},
        {true, ERROR_ALREADY_EXISTS, USERS, InstanceClaim::AlreadyRunning},
        {true, ERROR_ALREADY_EXISTS, ELEVATED, InstanceClaim::AlreadyRunning},
        {true, ERROR_ALREADY_EXISTS, UNREAD, InstanceClaim::AlreadyRunning},
        // Made first by code that is not a running copy: the start goes on, unguarded.
        {true, ERROR_ALREADY_EXISTS, SANDBOXED, InstanceClaim::Unavailable},
        {true, ERROR_ALREADY_EXISTS, ANOTHER_ACCOUNT, InstanceClaim::Unavailable},
        // The running copy is elevated: a normal process may not open its mutex, nor read its security.
        {false, ERROR_ACCESS_DENIED, UNREAD, InstanceClaim::AlreadyRunning},
        {false, ERROR_ACCESS_DENIED, USERS, InstanceClaim::AlreadyRunning},
        {false, ERROR_ACCESS_DENIED, SANDBOXED, InstanceClaim::Unavailable},
        {false, ERROR_INVALID_NAME, UNREAD, InstanceClaim::Unavailable},
        {false, ERROR_PATH_NOT_FOUND, UNREAD, InstanceClaim::Unavailable},
        {false, ERROR_NOT_ENOUGH_MEMORY, UNREAD, InstanceClaim::Unavailable},
    };
    for (const auto& [mutex_created, error, maker, claim] : cases) {
        EXPECT_EQ(instance_claim_of(mutex_created, error, maker), claim)
            << (mutex_created ? "handle" : "no handle") << ", error " << error << ", maker "
            << (maker ? std::to_string(maker->owner_trusted) + "/" + std::to_string(maker->level) : "unread");
    }
}

// A mutex of the name made first with the security in SDDL, as sandboxed code or another account could.
class MutexMadeFirst {
  public:
    MutexMadeFirst(const std::wstring& name, const wchar_t* security) {
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(security, SDDL_REVISION_1, &descriptor,
                                                                  nullptr)) {
            throw std::runtime_error("no descriptor, error " + std::to_string(GetLastError()));
        }
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
        mutex_ = KernelHandle(CreateMutexW(&attributes, TRUE, name.c_str()));
        LocalFree(descriptor);
        if (!mutex_) throw std::runtime_error("no mutex, error " + std::to_string(GetLastError()));
    }

  private:
    KernelHandle mutex_;
};

TEST(WindowsInstanceGuardTest, MutexMadeFirstBySandboxedCodeOrAnotherAccountIsNoInstance) {
    struct Case {
        const char* what;
        const wchar_t* security;
    };
    // This process may lower an object's label, not raise it, and Wine lets it name any owner.
    const Case cases[] = {
        {"labelled Low, open to all", L"D:(A;;GA;;;WD)S:(ML;;NW;;;LW)"},
        {"labelled Low, open to none", L"D:PS:(ML;;NWNR;;;LW)"},
        {"another account's, open to all", L"O:S-1-5-21-1-2-3-1001D:(A;;GA;;;WD)"},
    };
    int run = 0;
    for (const auto& [what, security] : cases) {
        const std::string name = unique_app_name("TarvikGuardSquatted" + std::to_string(run++));
        const MutexMadeFirst squatted(std::wstring(name.begin(), name.end()) + L"_Mutex", security);
        EXPECT_EQ(WindowsInstanceGuard().claim(name), InstanceClaim::Unavailable) << what;
    }
}

TEST(WindowsInstanceGuardTest, ClaimIsOwnedByTheUserOnlyAndLabelledMedium) {
    const std::string name = unique_app_name("TarvikGuardSecurity");
    ASSERT_EQ(WindowsInstanceGuard().claim(name), InstanceClaim::First);
    const std::wstring mutex_name = std::wstring(name.begin(), name.end()) + L"_Mutex";
    const KernelHandle mutex(OpenMutexW(READ_CONTROL, FALSE, mutex_name.c_str()));
    ASSERT_TRUE(mutex);

    const CurrentUser user;
    EXPECT_TRUE(object_owned_by(mutex.get(), user));
    EXPECT_EQ(label_level_of(mutex.get()), SECURITY_MANDATORY_MEDIUM_RID) << "labelled, not implicit";
    ACL* dacl = nullptr;
    ACL* sacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(
        GetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION | LABEL_SECURITY_INFORMATION,
                        nullptr, nullptr, &dacl, &sacl, &descriptor),
        static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr);
    ASSERT_NE(sacl, nullptr) << "an explicit label";
    ACL_SIZE_INFORMATION size{};
    ASSERT_TRUE(GetAclInformation(dacl, &size, sizeof(size), AclSizeInformation));
    ASSERT_EQ(size.AceCount, 1u);
    void* entry = nullptr;
    ASSERT_TRUE(GetAce(dacl, 0, &entry));
    EXPECT_TRUE(user.is(&static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart));
    ASSERT_TRUE(GetAce(sacl, 0, &entry));
    EXPECT_EQ(static_cast<SYSTEM_MANDATORY_LABEL_ACE*>(entry)->Mask,
              static_cast<DWORD>(SYSTEM_MANDATORY_LABEL_NO_WRITE_UP | SYSTEM_MANDATORY_LABEL_NO_READ_UP));
    LocalFree(descriptor);
}

TEST(WindowsInstanceGuardTest, MutexThisProcessMayNotOpenMeansAnotherInstanceRuns) {
    // What an elevated first copy leaves a normal second one: a mutex of that name owned by the
    // Administrators group whose DACL grants it nothing (an empty DACL grants nobody anything).
    const std::string name = unique_app_name("TarvikGuardDenied");
    const MutexMadeFirst elevated_copy(std::wstring(name.begin(), name.end()) + L"_Mutex", L"O:BAD:P");
    EXPECT_EQ(WindowsInstanceGuard().claim(name), InstanceClaim::AlreadyRunning);
}

TEST(WindowsInstanceGuardTest, NameTheSystemRefusesLeavesTheStartUnguarded) {
    // A backslash names a kernel namespace; one that does not exist makes CreateMutexW fail.
    EXPECT_EQ(WindowsInstanceGuard().claim("NoSuchNamespace\\Tarvik"), InstanceClaim::Unavailable);
}

}  // namespace
}  // namespace tarvik::platform
