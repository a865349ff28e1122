#pragma once

#include <windows.h>

namespace tarvik::platform {

// True when `window` belongs to a process that stands above this one: a higher integrity level, such as an
// elevated program while this one runs unelevated. Windows keeps the keys typed into such a window from this
// process's low-level keyboard hook and from GetAsyncKeyState (User Interface Privilege Isolation); a hotkey
// registered with RegisterHotKey still fires there. False for no window and for this process's own. Throws
// std::bad_alloc only.
[[nodiscard]] bool window_outranks_this_process(HWND window);

}  // namespace tarvik::platform
