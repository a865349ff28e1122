#include "platform/windows/keys/low_level_keyboard_hook.h"

#include <stdexcept>
#include <string>

#include "platform/windows/keys/virtual_key_codes.h"

namespace tarvik::platform {
namespace {

LRESULT CALLBACK queue_key_event(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION) {
        const auto& event = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        const auto packed = static_cast<LPARAM>((event.scanCode & 0xFFFFU) | (event.flags << 16U));
        PostThreadMessageW(GetCurrentThreadId(), HOOK_KEY_EVENT_MESSAGE, event.vkCode, packed);
    }
    return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

HHOOK install_low_level_hook(int kind, HOOKPROC procedure, const char* what) {
    HHOOK hook = SetWindowsHookExW(kind, procedure, GetModuleHandleW(nullptr), 0);
    if (hook == nullptr) {
        throw std::runtime_error(std::string("cannot install the ") + what + " (error " +
                                 std::to_string(GetLastError()) + ")");
    }
    return hook;
}

LowLevelKeyboardHook::LowLevelKeyboardHook()
    : hook_(install_low_level_hook(WH_KEYBOARD_LL, &queue_key_event, "keyboard hook")) {}

// Fails quietly for a hook that Windows removed already.
LowLevelKeyboardHook::~LowLevelKeyboardHook() {
    UnhookWindowsHookEx(hook_);
}

std::optional<KeyStroke> key_stroke_of_hook_message(WPARAM virtual_key, LPARAM packed) noexcept {
    const auto bits = static_cast<unsigned long long>(packed);
    const auto flags = static_cast<DWORD>(bits >> 16U);
    if ((flags & LLKHF_LOWER_IL_INJECTED) != 0) {
        return std::nullopt;
    }
    const std::optional<PhysicalKey> key =
        physical_key_of_hook_event(static_cast<unsigned>(virtual_key), static_cast<unsigned>(bits & 0xFFFFU),
                                   (flags & LLKHF_EXTENDED) != 0);
    if (!key) {
        return std::nullopt;
    }
    return KeyStroke{*key, (flags & LLKHF_UP) == 0};
}

std::optional<KeyStroke> seen_key_stroke_of_hook_message(WPARAM virtual_key, LPARAM packed) noexcept {
    constexpr unsigned MADE_UP_SCAN_CODE_BIT = 0x200;
    const auto bits = static_cast<unsigned long long>(packed);
    const auto flags = static_cast<DWORD>(bits >> 16U);
    const std::optional<PhysicalKey> key = physical_key_of_hook_event(
        static_cast<unsigned>(virtual_key), static_cast<unsigned>(bits & 0xFFFFU) & ~MADE_UP_SCAN_CODE_BIT,
        (flags & LLKHF_EXTENDED) != 0);
    if (!key) {
        return std::nullopt;
    }
    return KeyStroke{*key, (flags & LLKHF_UP) == 0};
}

void drop_unread_hook_messages() noexcept {
    std::optional<WPARAM> quit_code;
    MSG unread;
    while (PeekMessageW(&unread, nullptr, HOOK_KEY_EVENT_MESSAGE, HOOK_KEY_EVENT_MESSAGE, PM_REMOVE)) {
        if (unread.message == WM_QUIT) {
            quit_code = unread.wParam;
        }
    }
    if (quit_code) {
        PostQuitMessage(static_cast<int>(*quit_code));
    }
}

}  // namespace tarvik::platform
