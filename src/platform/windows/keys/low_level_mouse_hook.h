#pragma once

#include <windows.h>

#include <optional>

#include "platform/windows/keys/key_stroke.h"

namespace tarvik::platform {

// A thread message (no window) carrying one button event of the middle or a side button to the thread that
// installed the hook: wParam is the mouse message (WM_MBUTTONDOWN, WM_XBUTTONUP, ...), lParam the button
// (XBUTTON1, XBUTTON2; 0 for the middle one) in its low 16 bits and the LLMHF_* flags above them.
inline constexpr UINT HOOK_MOUSE_BUTTON_MESSAGE = WM_APP + 0x4E;

// A WH_MOUSE_LL hook, installed for as long as this lives, only while a hotkey names a mouse button: every
// move of the mouse runs its procedure on the installing thread. The procedure posts the middle and side
// buttons' downs and ups to that thread as HOOK_MOUSE_BUTTON_MESSAGE and nothing else: motion, the wheel
// and the left and right buttons are passed on untouched and never reach the thread's loop, so moving the
// mouse wakes nobody else. Like the keyboard's, the hook must answer fast or Windows removes it.
class LowLevelMouseHook {
  public:
    // Throws std::runtime_error when the system refuses the hook.
    LowLevelMouseHook();
    ~LowLevelMouseHook();
    LowLevelMouseHook(const LowLevelMouseHook&) = delete;
    LowLevelMouseHook& operator=(const LowLevelMouseHook&) = delete;

    HHOOK handle() const noexcept { return hook_; }

  private:
    HHOOK hook_;
};

// The button event of one HOOK_MOUSE_BUTTON_MESSAGE. Nothing for an event injected by a process of lower
// integrity than this one (LLMHF_LOWER_IL_INJECTED), as for keys, and for a button that names no key.
[[nodiscard]] std::optional<KeyStroke> mouse_stroke_of_hook_message(WPARAM message, LPARAM packed) noexcept;

// Removes the calling thread's unread HOOK_MOUSE_BUTTON_MESSAGEs; a pending WM_QUIT is put back.
void drop_unread_mouse_messages() noexcept;

}  // namespace tarvik::platform
