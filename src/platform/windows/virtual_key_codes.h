#pragma once

#include "mute/keys.h"

namespace tarvik::platform {

// The virtual-key code GetAsyncKeyState knows each key by, punctuation as laid out on a US keyboard.
// "num enter" has no code of its own: Windows reports both Enter keys as VK_RETURN, so it shares that code
// and a hotkey on it also answers to the main Enter key. A low-level hook could tell them apart by the
// extended-key flag, but a polled test cannot.
int virtual_key_code(PhysicalKey key) noexcept;

}  // namespace tarvik::platform
