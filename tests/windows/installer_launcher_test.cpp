#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "platform/windows/update/installer_launcher_win32.h"
#include "update/download.h"
#include "update_test_files.h"

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::update_test_files;

const Publisher TEST_PUBLISHER{"Tarvik Test Publisher", {}};

fs::path temporary_folder() {
    wchar_t temporary[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, temporary);
    return temporary;
}

// A test file stored as a download is: through the launcher, under `name`, finished and held.
std::unique_ptr<InstallerFile> stored(InstallerLauncher& launcher, const char* test_file,
                                      const std::string& name = "TarvikSetup.exe") {
    auto file = launcher.create_file(name);
    file->write(read_file(update_test_files() / test_file));
    file->finish_writing();
    return file;
}

class InstallerLauncherTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::trust_test_ca(); }

    WindowsInstallerLauncher launcher{TEST_PUBLISHER};
};

struct SignatureCase {
    const char* file;
    bool verifies;
};

void PrintTo(const SignatureCase& signature_case, std::ostream* out) {
    *out << signature_case.file;
}

std::string case_name(const ::testing::TestParamInfo<SignatureCase>& test) {
    return fs::path(test.param.file).stem().string();
}

class SignatureTest : public InstallerLauncherTest, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(SignatureTest, OnlyAnIntactFileOfThePublisherUnderATrustedRootVerifies) {
    const auto file = stored(launcher, GetParam().file);
    const Verdict verdict = launcher.verify_signature(*file);
    EXPECT_EQ(verdict.is_accepted(), GetParam().verifies) << verdict.reason();
    EXPECT_EQ(verdict.reason().empty(), GetParam().verifies);
}

INSTANTIATE_TEST_SUITE_P(Installers, SignatureTest,
                         ::testing::Values(SignatureCase{"signed.exe", true},
                                           SignatureCase{"unsigned.exe", false},
                                           SignatureCase{"tampered.exe", false},
                                           // Wine's WinVerifyTrust passes this one; the chain check must not.
                                           SignatureCase{"rogue.exe", false},
                                           // A trusted root, but another publisher.
                                           SignatureCase{"other.exe", false}),
                         case_name);

TEST_F(InstallerLauncherTest, TheReasonsForRefusalDifferByCause) {
    const Verdict tampered = launcher.verify_signature(*stored(launcher, "tampered.exe"));
    const Verdict rogue = launcher.verify_signature(*stored(launcher, "rogue.exe"));
    const Verdict other = launcher.verify_signature(*stored(launcher, "other.exe"));
    EXPECT_NE(tampered.reason(), rogue.reason());
    EXPECT_NE(other.reason().find("Other Test Publisher"), std::string::npos) << other.reason();
}

TEST_F(InstallerLauncherTest, PinnedThumbprintsAcceptOnlyTheirCertificate) {
    const std::string thumbprint = read_file(update_test_files() / "signer.sha256");
    WindowsInstallerLauncher pinned({TEST_PUBLISHER.subject_name, parse_thumbprints(thumbprint)});
    EXPECT_TRUE(pinned.verify_signature(*stored(pinned, "signed.exe")).is_accepted());
    WindowsInstallerLauncher other_pin(
        {TEST_PUBLISHER.subject_name, parse_thumbprints(std::string(64, 'A'))});
    EXPECT_FALSE(other_pin.verify_signature(*stored(other_pin, "signed.exe")).is_accepted());
    EXPECT_EQ(parse_thumbprints("ab:cd, EF;01"), (std::vector<std::string>{"ABCD", "EF", "01"}));
}

// Between the download's end and the installer's start nobody may change the file: a writer or a delete
// opened during the check meets a sharing violation.
TEST_F(InstallerLauncherTest, TheFileCannotBeReplacedWhileItIsChecked) {
    const auto file = stored(launcher, "signed.exe");
    const HANDLE writer = CreateFileW(file->path().c_str(), GENERIC_WRITE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
    EXPECT_FALSE(DeleteFileW(file->path().c_str()));
    EXPECT_TRUE(launcher.verify_signature(*file).is_accepted());
    const HANDLE reader = CreateFileW(file->path().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE) << "reading, as the loader does, stays possible";
    if (reader != INVALID_HANDLE_VALUE) CloseHandle(reader);
}

// Each download gets a new folder of its own; nothing of the user's in the temporary folder, and nothing a
// link there points to, is touched, and a file that is not started goes with its folder.
TEST_F(InstallerLauncherTest, AFreshFolderPerDownloadLeavesExistingFilesAlone) {
    const fs::path old_place = temporary_folder() / "TarvikSetup.exe";
    {
        HANDLE existing = CreateFileW(old_place.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(existing, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(existing, "mine", 4, &written, nullptr);
        CloseHandle(existing);
    }
    fs::path first_folder;
    {
        const auto first = stored(launcher, "unsigned.exe");
        const auto second = stored(launcher, "unsigned.exe");
        first_folder = first->path().parent_path();
        EXPECT_EQ(first_folder.parent_path(),
                  temporary_folder().parent_path());  // the latter ends in a separator
        EXPECT_NE(first_folder, second->path().parent_path());
        EXPECT_EQ(first->path().filename(), "TarvikSetup.exe");
    }
    EXPECT_FALSE(fs::exists(first_folder)) << "the folder goes with the file";
    EXPECT_EQ(read_file(old_place), "mine");
    fs::remove(old_place);
}

TEST_F(InstallerLauncherTest, ASignedFileNamedAsAnotherTypeIsStoredAndStartedAsAProgram) {
    const fs::path marker = temporary_folder() / "tarvik-installer-ran.txt";
    fs::remove(marker);
    const std::string name = update::installer_file_name({{"asset_name", "TarvikSetup.msi"}});
    const auto file = stored(launcher, "signed.exe", name);
    EXPECT_EQ(file->path().filename(), "TarvikSetup.exe");
    ASSERT_TRUE(launcher.verify_signature(*file).is_accepted());
    const Verdict started = launcher.launch(*file);
    EXPECT_TRUE(started.is_accepted()) << started.reason();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);
}

TEST_F(InstallerLauncherTest, AFileThatIsNoProgramIsNotStarted) {
    auto file = launcher.create_file("TarvikSetup.exe");
    file->write("not a program");
    file->finish_writing();
    const Verdict started = launcher.launch(*file);
    EXPECT_FALSE(started.is_accepted());
    EXPECT_FALSE(started.reason().empty());
}

}  // namespace
}  // namespace tarvik::platform
