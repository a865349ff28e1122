#include "platform/windows/windows_keyboard_state.h"

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "platform/windows/virtual_key_codes.h"

namespace tarvik::platform {
namespace {

bool is_held(PhysicalKey key) {
    const int code = virtual_key_code(key);
    if (code == 0) {
        throw std::runtime_error("no virtual-key code for the key \"" + std::string(key_name(key)) + "\"");
    }
    // The high bit is "down now"; the low bit only says "pressed since the last call" and is shared with
    // every other caller, so it is never looked at.
    return (static_cast<unsigned short>(GetAsyncKeyState(code)) & 0x8000U) != 0;
}

}  // namespace

bool WindowsKeyboardState::all_held(const std::vector<KeyAlternatives>& chord) {
    // A chord without keys can never be pressed; treating it as held would open the microphones.
    if (chord.empty()) {
        return false;
    }
    return std::all_of(chord.begin(), chord.end(), [](const KeyAlternatives& alternatives) {
        return std::any_of(alternatives.begin(), alternatives.end(), is_held);
    });
}

}  // namespace tarvik::platform
