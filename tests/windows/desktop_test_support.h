#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "platform/windows/desktop/dialog_keys.h"
#include "platform/windows/desktop/view_window.h"

namespace tarvik::platform::testing {

// The handle behind a view made by the Windows desktop.
inline HWND handle_of(const ui::WindowView& view) {
    return native_handle_of(&view);
}

inline RECT child_rect(HWND parent, HWND child) {
    RECT rect{};
    GetWindowRect(child, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// The direct children of `parent`, in creation order.
inline std::vector<HWND> children_of(HWND parent) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(child);
    }
    return children;
}

inline HWND child_with_text(HWND parent, const std::wstring& text) {
    return FindWindowExW(parent, nullptr, nullptr, text.c_str());
}

inline std::wstring text_of(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// Runs the messages already queued for this thread, so that posted work and repaints are done.
inline void pump_messages() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A key pressed into the thread's queue as the UI loop takes it: the dialog keys first. `shift` is held in
// the thread's key state meanwhile (the dialog manager reads it for Shift+Tab).
inline void press_in_ui_loop(HWND target, WPARAM virtual_key, bool shift = false) {
    BYTE state[256] = {};
    GetKeyboardState(state);
    const BYTE shift_before = state[VK_SHIFT];
    state[VK_SHIFT] = shift ? 0x80 : 0;
    SetKeyboardState(state);
    PostMessageW(target, WM_KEYDOWN, virtual_key, 1);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (!handle_dialog_key(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    state[VK_SHIFT] = shift_before;
    SetKeyboardState(state);
}

}  // namespace tarvik::platform::testing
