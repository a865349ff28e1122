#include <windows.h>
// After windows.h:
#include <aclapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/windows/system/run_at_login_registry.h"

namespace tarvik::platform {
namespace {

constexpr const wchar_t* RUN_KEY_PATH = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

struct RunValue {
    DWORD type = REG_NONE;
    std::wstring data;  // as stored, terminating null included
};

// Reads the Run key directly, so the class's own reading is not what the tests trust.
std::optional<RunValue> read_run_value(const std::wstring& name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY_PATH, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot open the Run key";
        return std::nullopt;
    }
    RunValue value;
    DWORD bytes = 0;
    // The first query passes no buffer and only learns the type and the size in bytes; the second
    // one fetches the data.
    LSTATUS status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type, nullptr, &bytes);
    if (status == ERROR_SUCCESS) {
        // The size counts bytes and includes the null: the quoted C:\Tools\Tarvik.exe has 21
        // characters, with the null 22, so 44 bytes become 22 elements.
        value.data.resize(bytes / sizeof(wchar_t));
        status = RegQueryValueExW(key, name.c_str(), nullptr, &value.type,
                                  reinterpret_cast<BYTE*>(value.data.data()), &bytes);
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        // An absent value is an ordinary result, which the unregister test relies on; only a Run
        // key that cannot be opened is reported as a failure.
        return std::nullopt;
    }
    return value;
}

// Works on a value of its own, never on the program's real entry, and removes it whatever the test did.
class RegistryRunAtLoginTest : public ::testing::Test {
  protected:
    // gtest calls this after a failed assertion too. The result of the delete is ignored, since a
    // test may have removed the value itself.
    void TearDown() override {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY_PATH, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
            RegDeleteValueW(key, wide_name.c_str());
            RegCloseKey(key);
        }
    }

    void write_dword(DWORD number) {
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY_PATH, 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        // The status is kept and checked after the key is closed, because a failing ASSERT_EQ
        // returns at once.
        const LSTATUS status = RegSetValueExW(key, wide_name.c_str(), 0, REG_DWORD,
                                              reinterpret_cast<const BYTE*>(&number), sizeof(number));
        RegCloseKey(key);
        ASSERT_EQ(status, ERROR_SUCCESS);
    }

    // The process id keeps test programs running at the same time off each other's value. Both
    // names must spell the same text: the class takes the narrow one, the direct registry calls
    // the wide one.
    const std::string name = "TarvikTest-" + std::to_string(GetCurrentProcessId());
    const std::wstring wide_name = L"TarvikTest-" + std::to_wstring(GetCurrentProcessId());
    RegistryRunAtLogin run_at_login;
};

TEST_F(RegistryRunAtLoginTest, RegisterStoresTheQuotedPathWithItsTerminatingNull) {
    struct Case {
        const wchar_t* path;
        const wchar_t* stored;
    };
    // A path with spaces, one without and one with letters outside ASCII: the quotes are expected
    // in all three cases.
    const Case cases[] = {
        {L"C:\\Program Files\\Tarvik\\Tarvik.exe", L"\"C:\\Program Files\\Tarvik\\Tarvik.exe\""},
        {L"C:\\Tools\\Tarvik.exe", L"\"C:\\Tools\\Tarvik.exe\""},
        {L"C:\\Users\\Jürgen Öz\\Tarvik.exe", L"\"C:\\Users\\Jürgen Öz\\Tarvik.exe\""},
    };
    for (const auto& [path, stored] : cases) {
        run_at_login.register_program(name, std::filesystem::path(path));
        const auto value = read_run_value(wide_name);
        ASSERT_TRUE(value) << "no value for " << std::filesystem::path(path);
        EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
        EXPECT_EQ(value->data, std::wstring(stored) + L'\0') << std::filesystem::path(path);
    }
}

TEST_F(RegistryRunAtLoginTest, RegisterReplacesAValueOfAnotherType) {
    // Leaves a number under the same name, so registering has to replace the type as well as the
    // data.
    write_dword(1);
    run_at_login.register_program(name, std::filesystem::path(L"C:\\Tools\\Tarvik.exe"));
    const auto value = read_run_value(wide_name);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(value->data, std::wstring(L"\"C:\\Tools\\Tarvik.exe\"") + L'\0');
}

TEST_F(RegistryRunAtLoginTest, UnregisterRemovesTheValueAndAcceptsOneThatIsNotThere) {
    run_at_login.register_program(name, std::filesystem::path(L"C:\\Tools\\Tarvik.exe"));
    ASSERT_TRUE(read_run_value(wide_name));
    run_at_login.unregister_program(name);
    EXPECT_FALSE(read_run_value(wide_name));
    // The value is already gone, so this second call meets a missing one.
    EXPECT_NO_THROW(run_at_login.unregister_program(name));
}

TEST_F(RegistryRunAtLoginTest, ExecutablePathIsThisTestProgram) {
    const std::filesystem::path path = run_at_login.executable_path();
    EXPECT_TRUE(path.is_absolute()) << path;
    // Tied to the file name of the built test program; renaming that program means changing this
    // line.
    EXPECT_EQ(path.filename(), "tarvik_windows_tests.exe");
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
}

// The program that runs the tests is fit to start at login; a copy that every account may change is not. Wine
// maps a file's DACL to its Unix mode and back, so granting Everyone write here is what chmod o+w would be.
TEST(RegistryRunAtLoginFitness, AProgramEveryAccountMayChangeIsUnfit) {
    RegistryRunAtLogin run_at_login;
    const std::filesystem::path running = run_at_login.executable_path();
    EXPECT_EQ(run_at_login.unfit_for_login(running), std::nullopt);

    wchar_t temporary[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, temporary), 0u);
    const std::filesystem::path folder = std::filesystem::path(temporary) / L"tarvik-fitness-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::filesystem::path copy = folder / L"Tarvik.exe";
    std::filesystem::copy_file(running, copy);
    EXPECT_EQ(run_at_login.unfit_for_login(copy), std::nullopt) << "a copy of the user's own";

    EXPLICIT_ACCESS_W everyone{};
    everyone.grfAccessPermissions = GENERIC_ALL;
    everyone.grfAccessMode = GRANT_ACCESS;
    everyone.grfInheritance = NO_INHERITANCE;
    everyone.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    everyone.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    everyone.Trustee.ptstrName = const_cast<wchar_t*>(L"EVERYONE");
    ACL* dacl = nullptr;
    ASSERT_EQ(SetEntriesInAclW(1, &everyone, nullptr, &dacl), static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(copy.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    LocalFree(dacl);
    const std::optional<std::string> unfit = run_at_login.unfit_for_login(copy);
    ASSERT_TRUE(unfit.has_value());
    EXPECT_NE(unfit->find("other accounts may change its program file"), std::string::npos) << *unfit;
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace tarvik::platform
