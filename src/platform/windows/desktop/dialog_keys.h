#pragma once

#include <windows.h>

namespace tarvik::platform {

// Windows that take the keys of a dialog box: Tab and Shift+Tab move the focus along the controls marked
// WS_TABSTOP in their creation order, Enter asks the window for its default command (DM_GETDEFID, or IDOK
// when it has none) and Escape sends it IDCANCEL, as WM_COMMAND. Control ids IDOK and IDCANCEL are left
// free in such windows, so that those two commands never look like a control's.
void take_dialog_keys(HWND window);
// Before the window is destroyed.
void drop_dialog_keys(HWND window);

// Hands one message of the UI thread's queue to the dialog manager of the top-level window it is for, when
// that window takes dialog keys; true when the message was handled there and must not be dispatched.
bool handle_dialog_key(MSG& message);

}  // namespace tarvik::platform
