#include "platform/windows/control/control_pipe_name.h"

#include <windows.h>
// After windows.h:
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/constants.h"
#include "platform/windows/control/control_pipe_security.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {

namespace {

constexpr std::size_t RANDOM_BYTES = 16;
constexpr std::size_t RANDOM_DIGITS = 2 * RANDOM_BYTES;
// The parent stays an ordinary key: a volatile key may have no other children than volatile ones.
constexpr wchar_t PARENT_KEY[] = L"Software\\Tarvik";

using RegistryKey = UniqueHandle<HKEY, &RegCloseKey>;

[[noreturn]] void fail_to_publish(LONG error) {
    throw std::runtime_error("cannot publish the command-line control's pipe name (error " +
                             std::to_string(error) + ")");
}

bool is_random_part(std::wstring_view text) {
    return text.size() == RANDOM_DIGITS && std::all_of(text.begin(), text.end(), [](wchar_t c) {
               return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
           });
}

}  // namespace

ControlPipePlace session_control_pipe_place(const CurrentUser& user) {
    const std::wstring session = std::to_wstring(user.session_id());
    return ControlPipePlace{
        .name_prefix = L"\\\\.\\pipe\\" + utf8_to_utf16(std::string(APP_NAME)) + L"-" + session + L"-" +
                       utf8_to_utf16(user.sid_string()),
        .key_path = std::wstring(PARENT_KEY) + L"\\Control",
        .value_name = L"Session " + session,
    };
}

std::wstring random_pipe_part() {
    unsigned char bytes[RANDOM_BYTES];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, sizeof(bytes), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        throw std::runtime_error("cannot draw a random pipe name");
    }
    constexpr wchar_t DIGITS[] = L"0123456789abcdef";
    std::wstring text;
    text.reserve(RANDOM_DIGITS);
    for (const unsigned char byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0xF];
    }
    return text;
}

std::wstring control_pipe_name(const ControlPipePlace& place, const std::wstring& random_part) {
    return place.name_prefix + L"-" + random_part;
}

void publish_control_pipe_name(const ControlPipePlace& place, const std::wstring& pipe_name,
                               const CurrentUser& user) {
    const std::size_t parent_end = place.key_path.rfind(L'\\');
    if (parent_end != std::wstring::npos) {
        RegistryKey parent;
        const LONG made =
            RegCreateKeyExW(HKEY_CURRENT_USER, place.key_path.substr(0, parent_end).c_str(), 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_CREATE_SUB_KEY, nullptr, parent.put(), nullptr);
        if (made != ERROR_SUCCESS) fail_to_publish(made);
    }
    OwnerOnlySecurity security(user, KEY_ALL_ACCESS);
    RegistryKey key;
    const LONG opened =
        RegCreateKeyExW(HKEY_CURRENT_USER, place.key_path.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_SET_VALUE, security.attributes(), key.put(), nullptr);
    if (opened != ERROR_SUCCESS) fail_to_publish(opened);
    const auto bytes = static_cast<DWORD>((pipe_name.size() + 1) * sizeof(wchar_t));
    const LONG written = RegSetValueExW(key.get(), place.value_name.c_str(), 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>(pipe_name.c_str()), bytes);
    if (written != ERROR_SUCCESS) fail_to_publish(written);
}

std::optional<std::wstring> published_control_pipe_name(const ControlPipePlace& place) {
    // A pipe's name is at most 256 characters; the room past that catches a longer value.
    std::vector<wchar_t> buffer(300, L'\0');
    auto bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, place.key_path.c_str(), place.value_name.c_str(), RRF_RT_REG_SZ,
                     nullptr, buffer.data(), &bytes) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    const std::wstring name(buffer.data());
    const std::wstring expected_start = place.name_prefix + L"-";
    if (name.compare(0, expected_start.size(), expected_start) != 0 ||
        !is_random_part(std::wstring_view(name).substr(expected_start.size()))) {
        return std::nullopt;
    }
    return name;
}

}  // namespace tarvik::platform
