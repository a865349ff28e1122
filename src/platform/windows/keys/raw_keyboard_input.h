#pragma once

#include <windows.h>

#include <optional>

#include "platform/windows/keys/key_stroke.h"

namespace tarvik::platform {

// The keyboard's Raw Input, system-wide (RIDEV_INPUTSINK), to a message-only window of the calling thread:
// WM_INPUT comes through that thread's message loop. Windows never removes the registration, which is why it
// serves as the keyboard hook's witness (HookSentinel). A process has one Raw Input target per device
// class: this one is the process's only keyboard registration.
class RawKeyboardInput {
  public:
    // Fails quietly: without a window or a registration no WM_INPUT comes, and nothing else changes.
    RawKeyboardInput();
    ~RawKeyboardInput();
    RawKeyboardInput(const RawKeyboardInput&) = delete;
    RawKeyboardInput& operator=(const RawKeyboardInput&) = delete;

    struct RawStroke {
        KeyStroke stroke;
        // False for a stroke that must not count on raw input's word alone: injected (no device, so of
        // unknown integrity), or made up by the system (AltGr's left Ctrl, the shift that the extended
        // navigation keys toggle around themselves with Num Lock on).
        bool may_pass_on;
    };

    // The key event of a message to this window, when it is a keyboard's WM_INPUT of a key.
    [[nodiscard]] std::optional<RawStroke> read(const MSG& message) const noexcept;

    bool registered() const noexcept { return registered_; }

  private:
    HWND window_ = nullptr;
    bool registered_ = false;
};

// The key event of one RAWKEYBOARD's fields and its device handle: the same key as the hook reports for the
// same press, AltGr's made-up left Ctrl as a left Ctrl (it is matched against the hook's, not counted).
[[nodiscard]] std::optional<RawKeyboardInput::RawStroke> raw_stroke_of(USHORT virtual_key, USHORT make_code,
                                                                       USHORT flags, HANDLE device) noexcept;

}  // namespace tarvik::platform
