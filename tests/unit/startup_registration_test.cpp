#include "app/startup_registration.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/fake/fake_facilities.h"

namespace tarvik {
namespace {

struct RegistrationCase {
    SettingsRecord run_on_startup;
    const char* expect_call;
};

class StartupRegistration : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(StartupRegistration, FollowsTheSettingByTruthValue) {
    fake::FakeRunAtLogin run_at_login;
    run_at_login.entry = "C:\\old place\\Tarvik.exe";
    apply_startup_setting({{"run_on_startup", GetParam().run_on_startup}}, run_at_login);
    EXPECT_EQ(run_at_login.calls, (std::vector<std::string>{GetParam().expect_call}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartupRegistration,
    ::testing::Values(RegistrationCase{true, "register Tarvik /opt/Tarvik Test/tarvik"},
                      RegistrationCase{"false", "register Tarvik /opt/Tarvik Test/tarvik"},
                      RegistrationCase{false, "unregister Tarvik"}, RegistrationCase{0, "unregister Tarvik"},
                      RegistrationCase{nullptr, "unregister Tarvik"}));

TEST(StartupRegistration, WritesEveryTimeAndFollowsTheRunningExecutable) {
    fake::FakeRunAtLogin run_at_login;
    const SettingsRecord on = {{"run_on_startup", true}};
    apply_startup_setting(on, run_at_login);
    run_at_login.executable = "/elsewhere/tarvik";
    apply_startup_setting(on, run_at_login);
    EXPECT_EQ(run_at_login.entry, "/elsewhere/tarvik");
    EXPECT_EQ(run_at_login.calls.size(), 2u);
    apply_startup_setting(SettingsRecord::object(), run_at_login);
    EXPECT_TRUE(run_at_login.entry.empty()) << "an absent setting counts as off";
}

// A program file that another account could change would run as the user at every login: it is not
// registered, any entry stays as it was, and the user is told why.
TEST(StartupRegistration, AnUnfitProgramIsNotRegisteredAndTheReasonIsGiven) {
    fake::FakeRunAtLogin run_at_login;
    run_at_login.entry = "/usr/bin/tarvik";
    run_at_login.unfit = "other users may change its program file /opt/Tarvik Test/tarvik.";
    EXPECT_EQ(apply_startup_setting({{"run_on_startup", true}}, run_at_login),
              "Tarvik was not set to run on startup: other users may change its program file /opt/Tarvik "
              "Test/tarvik.");
    EXPECT_EQ(run_at_login.examined, std::vector<std::filesystem::path>{"/opt/Tarvik Test/tarvik"});
    EXPECT_TRUE(run_at_login.calls.empty());
    EXPECT_EQ(run_at_login.entry, "/usr/bin/tarvik");
    // Off is off, whatever the file: the entry goes.
    EXPECT_EQ(apply_startup_setting({{"run_on_startup", false}}, run_at_login), std::nullopt);
    EXPECT_TRUE(run_at_login.entry.empty());
}

TEST(StartupRegistration, FailuresAreSilent) {
    fake::FakeRunAtLogin run_at_login;
    run_at_login.refuse = true;
    EXPECT_NO_THROW(apply_startup_setting({{"run_on_startup", true}}, run_at_login));
    EXPECT_NO_THROW(apply_startup_setting({{"run_on_startup", false}}, run_at_login));
}

}  // namespace
}  // namespace tarvik
