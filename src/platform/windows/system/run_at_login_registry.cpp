#include "platform/windows/system/run_at_login_registry.h"

#include <windows.h>

#include <stdexcept>
#include <string>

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

}  // namespace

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
