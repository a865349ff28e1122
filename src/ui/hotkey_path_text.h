#pragma once

#include <string>

#include "platform/global_shortcuts.h"

namespace tarvik::ui {

// Why the desktop's global shortcuts are not used, in a few words without a capital or a full stop, so that
// it reads alone (the main window's tooltip on its note) and inside a sentence (the start line).
std::string fallback_reason_text(const platform::HotkeyFallback& fallback);

// The line the Linux build prints on standard error at start, where the keyboard read as a whole is the X
// server's: which way the hotkeys come, and on the X11-only fallback why.
std::string hotkey_path_line(const platform::HotkeyBinding& binding);

}  // namespace tarvik::ui
