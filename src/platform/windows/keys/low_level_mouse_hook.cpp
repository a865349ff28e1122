#include "platform/windows/keys/low_level_mouse_hook.h"

#include <optional>

#include "platform/windows/keys/low_level_keyboard_hook.h"

namespace tarvik::platform {
namespace {

// As little as can be: every move of the mouse on the desktop waits for this procedure.
LRESULT CALLBACK queue_button_event(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION && (message == WM_MBUTTONDOWN || message == WM_MBUTTONUP ||
                              message == WM_XBUTTONDOWN || message == WM_XBUTTONUP)) {
        const auto& event = *reinterpret_cast<const MSLLHOOKSTRUCT*>(data);
        const unsigned button =
            message == WM_XBUTTONDOWN || message == WM_XBUTTONUP ? HIWORD(event.mouseData) : 0U;
        const auto packed = static_cast<LPARAM>((button & 0xFFFFU) | (event.flags << 16U));
        PostThreadMessageW(GetCurrentThreadId(), HOOK_MOUSE_BUTTON_MESSAGE, message, packed);
    }
    return CallNextHookEx(nullptr, code, message, data);
}

}  // namespace

LowLevelMouseHook::LowLevelMouseHook()
    : hook_(install_low_level_hook(WH_MOUSE_LL, &queue_button_event, "mouse hook")) {}

// Fails quietly for a hook that Windows removed already.
LowLevelMouseHook::~LowLevelMouseHook() {
    UnhookWindowsHookEx(hook_);
}

std::optional<KeyStroke> mouse_stroke_of_hook_message(WPARAM message, LPARAM packed) noexcept {
    const auto bits = static_cast<unsigned long long>(packed);
    const auto flags = static_cast<DWORD>(bits >> 16U);
    if ((flags & LLMHF_LOWER_IL_INJECTED) != 0) {
        return std::nullopt;
    }
    switch (message) {
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            return KeyStroke{PhysicalKey::MouseMiddle, message == WM_MBUTTONDOWN};
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
            break;
        default:
            return std::nullopt;
    }
    const bool is_down = message == WM_XBUTTONDOWN;
    switch (bits & 0xFFFFU) {
        case XBUTTON1:
            return KeyStroke{PhysicalKey::MouseBack, is_down};
        case XBUTTON2:
            return KeyStroke{PhysicalKey::MouseForward, is_down};
        default:
            return std::nullopt;
    }
}

void drop_unread_mouse_messages() noexcept {
    std::optional<WPARAM> quit_code;
    MSG unread;
    while (PeekMessageW(&unread, nullptr, HOOK_MOUSE_BUTTON_MESSAGE, HOOK_MOUSE_BUTTON_MESSAGE, PM_REMOVE)) {
        if (unread.message == WM_QUIT) {
            quit_code = unread.wParam;
        }
    }
    if (quit_code) {
        PostQuitMessage(static_cast<int>(*quit_code));
    }
}

}  // namespace tarvik::platform
