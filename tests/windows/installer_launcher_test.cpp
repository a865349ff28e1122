/*
 * Checks WindowsInstallerLauncher in its two roles: judging a file's signature and starting a
 * program. In verify_signature() and launch() alike, an empty result means success and a value
 * carries the reason for failure. Signature cases run as parameters over prepared executables,
 * after the suite has set up trust in the test CA. The launch test learns that the program ran
 * from a marker file in the temporary directory.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>

#include "platform/windows/windows_installer_launcher.h"
#include "update_test_files.h"

namespace tarvik::platform {
namespace {

using testing::update_test_files;

class InstallerLauncherTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::trust_test_ca(); }

    WindowsInstallerLauncher launcher;
};

struct SignatureCase {
    const char* file;
    bool verifies;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter,
// instead of dumping the struct's bytes.
void PrintTo(const SignatureCase& signature_case, std::ostream* out) {
    *out << signature_case.file;
}

// Test names may not contain a dot, so the extension is dropped: "signed.exe" becomes "signed".
std::string case_name(const ::testing::TestParamInfo<SignatureCase>& test) {
    return std::filesystem::path(test.param.file).stem().string();
}

class SignatureTest : public InstallerLauncherTest, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(SignatureTest, OnlyAnIntactFileSignedUnderATrustedRootVerifies) {
    const auto result = launcher.verify_signature(update_test_files() / GetParam().file);
    if (GetParam().verifies) {
        // The streamed message is evaluated only when the expectation fails, which is when the
        // result holds a reason, so the empty optional is not dereferenced.
        EXPECT_FALSE(result.has_value()) << *result;
    } else {
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Installers, SignatureTest,
                         ::testing::Values(SignatureCase{"signed.exe", true},
                                           SignatureCase{"unsigned.exe", false},
                                           SignatureCase{"tampered.exe", false},
                                           // Wine's WinVerifyTrust passes this one; the chain check must not.
                                           SignatureCase{"rogue.exe", false}),
                         case_name);

TEST_F(InstallerLauncherTest, TheReasonsForRefusalDifferByCause) {
    const auto tampered = launcher.verify_signature(update_test_files() / "tampered.exe");
    const auto rogue = launcher.verify_signature(update_test_files() / "rogue.exe");
    // Both results must hold a reason before the next line dereferences them.
    ASSERT_TRUE(tampered && rogue);
    EXPECT_NE(*tampered, *rogue);
}

TEST_F(InstallerLauncherTest, LaunchStartsTheProgramThroughTheShell) {
    wchar_t temporary[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temporary);
    const std::filesystem::path marker = std::filesystem::path(temporary) / "tarvik-installer-ran.txt";
    // A marker left by an earlier run would make the test pass without the program having run.
    std::filesystem::remove(marker);

    EXPECT_EQ(launcher.launch(update_test_files() / "signed.exe"), std::nullopt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The program runs as a separate process, so its marker can appear after launch() has
    // returned. The loop looks every 100 ms and gives up after 20 s.
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(std::filesystem::exists(marker));
    std::filesystem::remove(marker);
}

TEST_F(InstallerLauncherTest, LaunchOfAMissingFileGivesTheShellsReason) {
    const auto result = launcher.launch(update_test_files() / "no-such-installer.exe");
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(result->empty());
}

}  // namespace
}  // namespace tarvik::platform
