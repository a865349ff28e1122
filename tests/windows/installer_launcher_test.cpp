#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/control/current_user.h"
#include "platform/windows/update/installer_launcher_win32.h"
#include "platform/windows/update/private_folder_security.h"
#include "update/download.h"
#include "update_test_files.h"

namespace tarvik::platform::testing {
// Allocations on this thread left before one fails with std::bad_alloc; negative: none fails. Set around the
// one call a test breaks, so that nothing else of the test program meets a failure.
thread_local long allocations_before_failure = -1;
}  // namespace tarvik::platform::testing

// The library's operator delete gives memory back with free(), so only new is replaced.
void* operator new(std::size_t size) {
    long& left = tarvik::platform::testing::allocations_before_failure;
    if (left == 0) {
        left = -1;
        throw std::bad_alloc();
    }
    if (left > 0) --left;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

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

// GoogleTest finds this overload by argument-dependent lookup and uses it to show the parameter,
// instead of dumping the struct's bytes.
void PrintTo(const SignatureCase& signature_case, std::ostream* out) {
    *out << signature_case.file;
}

std::string case_name(const ::testing::TestParamInfo<SignatureCase>& test) {
    return fs::path(test.param.file).stem().string();
}

class SignatureTest : public InstallerLauncherTest, public ::testing::WithParamInterface<SignatureCase> {};

TEST_P(SignatureTest, OnlyAnIntactFileOfThePublisherUnderATrustedRootVerifies) {
    const auto file = stored(launcher, GetParam().file);
    const Verdict verdict = file->verify_signature();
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

// The steps of the trust check as the file asks for them, handed on to WinVerifyTrust. Allocates nothing: it
// runs while the test makes allocations fail.
struct TrustSteps {
    std::array<DWORD, 4> actions{};
    std::size_t count = 0;
};

// An allocation that fails anywhere in the check (the signer's name, a reason's text) neither escapes nor
// leaves WinVerifyTrust's state open, and never lets a file through; Wine shows neither on its own.
TEST_F(InstallerLauncherTest, AnAllocationThatFailsAnywhereInTheCheckRefusesAndClosesTheTrustState) {
    TrustSteps steps;
    WindowsInstallerLauncher watched(TEST_PUBLISHER,
                                     [&steps](HWND window, GUID* action, WINTRUST_DATA* data) {
                                         if (steps.count < steps.actions.size())
                                             steps.actions[steps.count++] = data->dwStateAction;
                                         return WinVerifyTrust(window, action, data);
                                     });
    for (const char* test_file : {"signed.exe", "other.exe", "unsigned.exe"}) {
        bool every_allocation_tried = false;
        for (long failing = 0; !every_allocation_tried && failing < 1000; ++failing) {
            const auto file = stored(watched, test_file);
            steps = {};
            std::optional<Verdict> verdict;
            bool threw = false;
            testing::allocations_before_failure = failing;
            try {
                verdict.emplace(file->verify_signature());
            } catch (...) {
                threw = true;
            }
            every_allocation_tried = testing::allocations_before_failure >= 0;
            testing::allocations_before_failure = -1;

            const std::string where = std::string(test_file) + ", allocation " + std::to_string(failing);
            ASSERT_FALSE(threw) << where;
            if (!every_allocation_tried) {
                EXPECT_FALSE(verdict->is_accepted()) << where;
            }
            if (steps.count > 0) {
                EXPECT_EQ(steps.count, 2u) << where;
                EXPECT_EQ(steps.actions[0], static_cast<DWORD>(WTD_STATEACTION_VERIFY)) << where;
                EXPECT_EQ(steps.actions[1], static_cast<DWORD>(WTD_STATEACTION_CLOSE)) << where;
            }
        }
        EXPECT_TRUE(every_allocation_tried) << test_file;
    }
}

// Revocation is asked for the whole chain but its root, and a signed file still passes with that.
TEST_F(InstallerLauncherTest, RevocationIsCheckedOnTheChainButNotItsRoot) {
    DWORD revocation_checks = 0;
    DWORD provider_flags = 0;
    WindowsInstallerLauncher watched(TEST_PUBLISHER, [&](HWND window, GUID* action, WINTRUST_DATA* data) {
        if (data->dwStateAction == WTD_STATEACTION_VERIFY) {
            revocation_checks = data->fdwRevocationChecks;
            provider_flags = data->dwProvFlags;
        }
        return WinVerifyTrust(window, action, data);
    });
    EXPECT_TRUE(stored(watched, "signed.exe")->verify_signature().is_accepted());
    EXPECT_EQ(revocation_checks, static_cast<DWORD>(WTD_REVOKE_WHOLECHAIN));
    EXPECT_NE(provider_flags & WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT, 0u);
    EXPECT_EQ(provider_flags & WTD_REVOCATION_CHECK_CHAIN, 0u) << "the root would be checked as well";
}

TEST_F(InstallerLauncherTest, TheReasonsForRefusalDifferByCause) {
    const Verdict tampered = stored(launcher, "tampered.exe")->verify_signature();
    const Verdict rogue = stored(launcher, "rogue.exe")->verify_signature();
    const Verdict other = stored(launcher, "other.exe")->verify_signature();
    EXPECT_NE(tampered.reason(), rogue.reason());
    // The signer's name is shown, without the right-to-left override its certificate holds.
    EXPECT_NE(other.reason().find("\"Other Test Publisher\""), std::string::npos) << other.reason();
}

// A certificate for the publisher's name is what anyone can buy; the pins are what only the publisher has.
// lookalike.exe is signed under the same trusted CA for the same name, with another key.
TEST_F(InstallerLauncherTest, PinsLetOnlyThePublishersOwnCertificateThroughTheName) {
    const std::string thumbprint = read_file(update_test_files() / "signer.sha256");
    const std::string public_key = read_file(update_test_files() / "signer.spki-sha256");
    const std::string unknown(64, 'A');
    struct Case {
        const char* name;
        std::string subject_name;
        std::string pins;
        bool signed_accepted;
        bool lookalike_accepted;
    };
    const std::vector<Case> cases = {
        {"the name alone, as test builds have it", TEST_PUBLISHER.subject_name, "", true, true},
        {"the certificate's thumbprint", TEST_PUBLISHER.subject_name, thumbprint, true, false},
        {"its public key", TEST_PUBLISHER.subject_name, public_key, true, false},
        {"a rotation: an old pin and the new key", TEST_PUBLISHER.subject_name, unknown + ", " + public_key,
         true, false},
        {"another certificate's pin", TEST_PUBLISHER.subject_name, unknown, false, false},
        {"an empty name", "", thumbprint, false, false},
    };
    for (const auto& c : cases) {
        WindowsInstallerLauncher pinned({c.subject_name, parse_pins(c.pins)});
        const Verdict signed_file = stored(pinned, "signed.exe")->verify_signature();
        const Verdict lookalike = stored(pinned, "lookalike.exe")->verify_signature();
        EXPECT_EQ(signed_file.is_accepted(), c.signed_accepted) << c.name << ": " << signed_file.reason();
        EXPECT_EQ(lookalike.is_accepted(), c.lookalike_accepted) << c.name << ": " << lookalike.reason();
    }
    EXPECT_EQ(parse_pins("ab:cd, EF;01"), (std::vector<std::string>{"ABCD", "EF", "01"}));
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
    EXPECT_TRUE(file->verify_signature().is_accepted());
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

// The security the download's folder is made with, whatever the temporary folder lets others do: owned by the
// user, protected from inheritance, the user and (read and run only) the Administrators, nobody else, and
// passed on to the installer. Read from the descriptor itself: Wine keeps no ACLs on files (it maps them to
// the Unix mode), so only Windows shows them on the folder.
TEST(PrivateFolderSecurityTest, OnlyTheUserAndTheAdministratorsProtectedAndPassedOnToTheContents) {
    PrivateFolderSecurity security;
    const PSECURITY_DESCRIPTOR descriptor = security.attributes()->lpSecurityDescriptor;
    const CurrentUser user;
    BYTE administrators[SECURITY_MAX_SID_SIZE] = {};
    DWORD administrators_size = sizeof(administrators);
    ASSERT_TRUE(
        CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administrators_size));

    PSID owner = nullptr;
    BOOL defaulted = TRUE;
    ASSERT_TRUE(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
    EXPECT_TRUE(user.is(owner));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_NE(control & SE_DACL_PROTECTED, 0) << "nothing inherited from the temporary folder";
    BOOL present = FALSE;
    ACL* dacl = nullptr;
    ASSERT_TRUE(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl != nullptr) << "no DACL would let everyone in";
    ASSERT_EQ(dacl->AceCount, 2u);
    bool user_entry = false;
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &entry));
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        ASSERT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        EXPECT_EQ(ace->Header.AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE),
                  OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)
            << "the installer inherits the entry";
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if (user.is(sid)) {
            user_entry = true;
            EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
        } else {
            EXPECT_TRUE(EqualSid(sid, administrators)) << "an entry for someone else";
            EXPECT_EQ(
                ace->Mask & (FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                             DELETE | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER),
                0u);
        }
    }
    EXPECT_TRUE(user_entry);
}

TEST_F(InstallerLauncherTest, ASignedFileNamedAsAnotherTypeIsStoredAndStartedAsAProgram) {
    const fs::path marker = temporary_folder() / "tarvik-installer-ran.txt";
    fs::remove(marker);
    const std::string name = update::installer_file_name({{"asset_name", "TarvikSetup.msi"}});
    const auto file = stored(launcher, "signed.exe", name);
    EXPECT_EQ(file->path().filename(), "TarvikSetup.exe");
    ASSERT_TRUE(file->verify_signature().is_accepted());
    const Verdict started = file->launch();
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
    const Verdict started = file->launch();
    EXPECT_FALSE(started.is_accepted());
    EXPECT_FALSE(started.reason().empty());
}

}  // namespace
}  // namespace tarvik::platform
