#include "platform/windows/system/run_at_login_registry.h"

#include <windows.h>
// After windows.h:
#include <aclapi.h>
#include <sddl.h>

#include <stdexcept>
#include <string>

#include "platform/windows/control/current_user.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {
namespace {

constexpr const wchar_t* RUN_KEY_PATH = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Paths longer than MAX_PATH exist (long path support); beyond this, something is wrong.
constexpr DWORD LONGEST_PATH = 32768;

std::runtime_error failure(const std::string& what, LSTATUS status) {
    return std::runtime_error(what + " (error " + std::to_string(status) + ")");
}

// The open Run key, closed on every path out.
class OpenRunKey {
  public:
    OpenRunKey() {
        const LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, RUN_KEY_PATH, 0, KEY_ALL_ACCESS, key_.put());
        if (status != ERROR_SUCCESS) {
            throw failure("cannot open the Run key", status);
        }
    }
    OpenRunKey(const OpenRunKey&) = delete;
    OpenRunKey& operator=(const OpenRunKey&) = delete;

    HKEY get() const { return key_.get(); }

  private:
    UniqueHandle<HKEY, &RegCloseKey> key_;
};

// Accounts that may own and change a program that starts at the user's login: the user and those who rule
// the machine anyway.
bool is_trusted_account(PSID sid, const CurrentUser& user) {
    if (user.is(sid)) return true;
    for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
        if (IsWellKnownSid(sid, type)) return true;
    }
    // NT SERVICE\TrustedInstaller, which owns the system's own programs.
    static constexpr const wchar_t* TRUSTED_INSTALLER =
        L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
    UniqueHandle<PSID, &LocalFree> trusted_installer;
    return ConvertStringSidToSidW(TRUSTED_INSTALLER, trusted_installer.put()) &&
           EqualSid(sid, trusted_installer.get());
}

// Why `path` lets someone else than a trusted account own it or use one of `changing_rights`; nothing when
// it does not.
std::optional<std::string> untrusted_control(const std::filesystem::path& path, DWORD changing_rights,
                                             const CurrentUser& user, const std::string& what) {
    PSID owner = nullptr;
    ACL* dacl = nullptr;
    UniqueHandle<PSECURITY_DESCRIPTOR, &LocalFree> descriptor;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                              nullptr, descriptor.put()) != ERROR_SUCCESS) {
        return what + " cannot be examined.";
    }
    if (owner == nullptr || !is_trusted_account(owner, user)) {
        return what + " belongs to another account.";
    }
    if (dacl == nullptr) {
        return "every account may change " + what + ".";
    }
    for (WORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(dacl, i, &entry)) {
            return what + " cannot be examined.";
        }
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // Entries only for what is made inside, and denials, give nobody a right here.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if ((ace->Mask & changing_rights) != 0 && !is_trusted_account(sid, user)) {
            return "other accounts may change " + what + ".";
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> RegistryRunAtLogin::unfit_for_login(const std::filesystem::path& executable) {
    const CurrentUser user;
    constexpr DWORD ANY_CHANGE = GENERIC_ALL | GENERIC_WRITE | WRITE_DAC | WRITE_OWNER;
    const std::string file = "its program file " + utf16_to_utf8(executable.wstring());
    if (auto unfit = untrusted_control(executable, ANY_CHANGE | FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE,
                                       user, file)) {
        return unfit;
    }
    const std::filesystem::path folder = executable.parent_path();
    return untrusted_control(folder,
                             ANY_CHANGE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE,
                             user, "the folder " + utf16_to_utf8(folder.wstring()));
}

std::filesystem::path RegistryRunAtLogin::executable_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            throw failure("cannot read the program's path", static_cast<LSTATUS>(GetLastError()));
        }
        // A path that fills the buffer may have been cut short.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        if (path.size() >= LONGEST_PATH) {
            throw std::runtime_error("the program's path is too long");
        }
        path.resize(path.size() * 2);
    }
}

void RegistryRunAtLogin::register_program(std::string_view app_name,
                                          const std::filesystem::path& executable) {
    const OpenRunKey key;
    // Quoted, so that a path with spaces is not read as a program and its arguments.
    const std::wstring command = L"\"" + executable.wstring() + L"\"";
    const auto bytes =
        static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));  // with the terminating null
    const LSTATUS status = RegSetValueExW(key.get(), utf8_to_utf16(app_name).c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(command.c_str()), bytes);
    if (status != ERROR_SUCCESS) {
        throw failure("cannot write the program's Run value", status);
    }
}

void RegistryRunAtLogin::unregister_program(std::string_view app_name) {
    const OpenRunKey key;
    // A failure, above all the value not being there, leaves the program not registered either way.
    RegDeleteValueW(key.get(), utf8_to_utf16(app_name).c_str());
}

}  // namespace tarvik::platform
