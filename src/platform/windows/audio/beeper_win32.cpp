#include "platform/windows/audio/beeper_win32.h"

#include <windows.h>

#include <stdexcept>
#include <string>

namespace tarvik::platform {

void WindowsBeeper::beep(int frequency_hz, int duration_ms) {
    // A negative value becomes a huge DWORD, which Beep refuses like any other out-of-range one.
    if (!Beep(static_cast<DWORD>(frequency_hz), static_cast<DWORD>(duration_ms))) {
        throw std::runtime_error("cannot play a " + std::to_string(frequency_hz) + " Hz tone (error " +
                                 std::to_string(GetLastError()) + ")");
    }
}

}  // namespace tarvik::platform
