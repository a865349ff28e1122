#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/windows/windows_instance_guard.h"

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

TEST(WindowsInstanceGuardTest, NameTheSystemRefusesLeavesTheStartUnguarded) {
    // A backslash names a kernel namespace; one that does not exist makes CreateMutexW fail.
    EXPECT_EQ(WindowsInstanceGuard().claim("NoSuchNamespace\\Tarvik"), InstanceClaim::Unavailable);
}

}  // namespace
}  // namespace tarvik::platform
