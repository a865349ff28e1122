#pragma once

#include <optional>

#include "mute/keys.h"

namespace tarvik::platform {

// The virtual-key code GetAsyncKeyState knows each key by, punctuation as laid out on a US keyboard.
// "num enter" has no code of its own: Windows reports both Enter keys as VK_RETURN, so it shares that code
// and a hotkey on it also answers to the main Enter key. A low-level hook could tell them apart by the
// extended-key flag, but a polled test cannot. The mouse buttons have theirs (VK_MBUTTON, VK_XBUTTON1 and 2);
// the microphone-mute key has none (0), so a hotkey on it is never found.
int virtual_key_code(PhysicalKey key) noexcept;

// The key of one low-level keyboard hook event (KBDLLHOOKSTRUCT's vkCode, scanCode and LLKHF_EXTENDED), the
// inverse of virtual_key_code. The hook does tell the Enter keys apart: the numpad's carries the extended
// flag. Side-neutral modifier codes, which injected input may carry, are resolved to a side by the flag
// (ctrl, alt) or the scan code (shift), as the keyboard itself would have reported them. Nothing for a code
// that names no PhysicalKey, and nothing for the left Ctrl that Windows makes up before AltGr (Right Alt on
// layouts that have it): the user pressed one key, not Ctrl and Alt.
[[nodiscard]] std::optional<PhysicalKey> physical_key_of_hook_event(unsigned virtual_key, unsigned scan_code,
                                                                    bool extended) noexcept;

}  // namespace tarvik::platform
