#include "platform/windows/keys/keyboard_state_win32.h"

#include <windows.h>

#include <cstddef>

#include "platform/windows/keys/virtual_key_codes.h"

namespace tarvik::platform {

KeySnapshot WindowsKeyboardState::read(const KeySet& keys) {
    KeySnapshot snapshot;
    for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
        if (!keys.test(index)) {
            continue;
        }
        const int code = virtual_key_code(static_cast<PhysicalKey>(index));
        if (code == 0) {
            continue;  // no virtual-key code: not present
        }
        snapshot.present.set(index);
        // The high bit is "down now"; the low bit only says "pressed since the last call" and is shared with
        // every other caller, so it is never looked at.
        snapshot.held.set(index, (static_cast<unsigned short>(GetAsyncKeyState(code)) & 0x8000U) != 0);
    }
    return snapshot;
}

}  // namespace tarvik::platform
