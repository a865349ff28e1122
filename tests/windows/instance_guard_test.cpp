#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/control/instance_guard_mutex.h"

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
    struct Case {
        bool mutex_created;
        DWORD error;
        InstanceClaim claim;
    };
    const Case cases[] = {
        {true, ERROR_SUCCESS, InstanceClaim::First},
        {true, ERROR_ALREADY_EXISTS, InstanceClaim::AlreadyRunning},
        // The running copy is elevated: a normal process may not open its mutex.
        {false, ERROR_ACCESS_DENIED, InstanceClaim::AlreadyRunning},
        {false, ERROR_INVALID_NAME, InstanceClaim::Unavailable},
        {false, ERROR_PATH_NOT_FOUND, InstanceClaim::Unavailable},
        {false, ERROR_NOT_ENOUGH_MEMORY, InstanceClaim::Unavailable},
    };
    for (const auto& [mutex_created, error, claim] : cases) {
        EXPECT_EQ(instance_claim_of(mutex_created, error), claim)
            << (mutex_created ? "handle" : "no handle") << ", error " << error;
    }
}

TEST(WindowsInstanceGuardTest, MutexThisProcessMayNotOpenMeansAnotherInstanceRuns) {
    // What an elevated first copy leaves a normal second one: a mutex of that name whose DACL grants it
    // nothing. An empty DACL grants nobody anything.
    const std::string name = unique_app_name("TarvikGuardDenied");
    const std::wstring mutex_name = std::wstring(name.begin(), name.end()) + L"_Mutex";
    SECURITY_DESCRIPTOR descriptor{};
    ACL empty_dacl{};
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(InitializeAcl(&empty_dacl, sizeof(empty_dacl), ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, &empty_dacl, FALSE));
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
    const HANDLE elevated_copy = CreateMutexW(&attributes, TRUE, mutex_name.c_str());
    ASSERT_NE(elevated_copy, nullptr);

    EXPECT_EQ(WindowsInstanceGuard().claim(name), InstanceClaim::AlreadyRunning);
    CloseHandle(elevated_copy);
}

TEST(WindowsInstanceGuardTest, NameTheSystemRefusesLeavesTheStartUnguarded) {
    // A backslash names a kernel namespace; one that does not exist makes CreateMutexW fail.
    EXPECT_EQ(WindowsInstanceGuard().claim("NoSuchNamespace\\Tarvik"), InstanceClaim::Unavailable);
}

}  // namespace
}  // namespace tarvik::platform
