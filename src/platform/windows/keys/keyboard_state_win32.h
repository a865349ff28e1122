#pragma once

#include "platform/keyboard_state.h"

namespace tarvik::platform {

// Reads the held state with GetAsyncKeyState, which sees keys whichever window has the focus. Injected keys
// (SendInput) count as held like typed ones: automation and accessibility tools press hotkeys that way.
class WindowsKeyboardState final : public KeyboardState {
  public:
    KeySnapshot read(const KeySet& keys) override;
};

}  // namespace tarvik::platform
