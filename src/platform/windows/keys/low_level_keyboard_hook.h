#pragma once

#include <windows.h>

#include <optional>

#include "platform/windows/keys/key_stroke.h"

namespace tarvik::platform {

// A thread message (no window) carrying one hook event to the thread that installed the hook: wParam is the
// virtual-key code, lParam the scan code in its low 16 bits and the LLKHF_* flags above them.
inline constexpr UINT HOOK_KEY_EVENT_MESSAGE = WM_APP + 0x4B;

// Installs a low-level hook of `kind` (WH_KEYBOARD_LL, WH_MOUSE_LL) on the calling thread; `what` names it in
// the error. Throws std::runtime_error when the system refuses it.
[[nodiscard]] HHOOK install_low_level_hook(int kind, HOOKPROC procedure, const char* what);

// A WH_KEYBOARD_LL hook, installed for as long as this lives. Windows calls a low-level hook on the thread
// that installed it, through that thread's message loop; the procedure only posts the event to that thread
// as HOOK_KEY_EVENT_MESSAGE and returns, because Windows removes a hook that is slow to answer and every key
// on the desktop waits for it meanwhile. The caller's loop reads the messages. Posting to the own thread's
// queue is also how the procedure, which the API gives no context pointer, reaches that loop without a
// global pointer.
class LowLevelKeyboardHook {
  public:
    // Throws std::runtime_error when the system refuses the hook.
    LowLevelKeyboardHook();
    ~LowLevelKeyboardHook();
    LowLevelKeyboardHook(const LowLevelKeyboardHook&) = delete;
    LowLevelKeyboardHook& operator=(const LowLevelKeyboardHook&) = delete;

    HHOOK handle() const noexcept { return hook_; }

  private:
    HHOOK hook_;
};

// The key event of one HOOK_KEY_EVENT_MESSAGE's wParam and lParam. Nothing for a code that names no key, for
// AltGr's made-up left Ctrl, and for events injected by a process of lower integrity than this one
// (LLKHF_LOWER_IL_INJECTED): a sandboxed program must not press the hotkey. Other injected events count, as
// macro pads and accessibility tools send them.
[[nodiscard]] std::optional<KeyStroke> key_stroke_of_hook_message(WPARAM virtual_key, LPARAM packed) noexcept;

// The key event of one HOOK_KEY_EVENT_MESSAGE as the hook saw it, to match it with raw input's report of the
// same press: AltGr's made-up left Ctrl as a left Ctrl, and lower-integrity injections included.
[[nodiscard]] std::optional<KeyStroke> seen_key_stroke_of_hook_message(WPARAM virtual_key,
                                                                       LPARAM packed) noexcept;

// Removes the calling thread's unread HOOK_KEY_EVENT_MESSAGEs, so that a later hook on the same thread never
// delivers keys of an earlier one. A pending WM_QUIT, which PeekMessage hands out whatever the filter, is put
// back.
void drop_unread_hook_messages() noexcept;

}  // namespace tarvik::platform
