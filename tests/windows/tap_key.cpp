// Taps one key for the end-to-end tests, from a process of its own as automation tools do: the key goes down
// and up again 5 ms later through SendInput, which reaches the other Wine programs whatever has the focus.
// Usage: tap_key <virtual-key code, decimal>
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        return 2;
    }
    const auto code = static_cast<WORD>(std::wcstoul(argv[1], nullptr, 10));
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    if (SendInput(1, &input, sizeof(input)) != 1) {
        return 1;
    }
    Sleep(5);
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(1, &input, sizeof(input)) == 1 ? 0 : 1;
}
