// Taps one key for the end-to-end tests, from a process of its own as automation tools do: the key goes down
// and up again 5 ms later through SendInput, which reaches the other Wine programs whatever has the focus.
// The codes of the middle and side mouse buttons (VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2) click that button;
// "move COUNT" moves the mouse COUNT times by a few pixels.
// Usage: tap_key <virtual-key code, decimal> | tap_key move <count>
#include <windows.h>

#include <cwchar>

namespace {

bool send(const INPUT& input) {
    INPUT copy = input;
    return SendInput(1, &copy, sizeof(copy)) == 1;
}

INPUT mouse_button(WORD code, bool down) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    if (code == VK_MBUTTON) {
        input.mi.dwFlags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
    } else {
        input.mi.dwFlags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
        input.mi.mouseData = code == VK_XBUTTON1 ? XBUTTON1 : XBUTTON2;
    }
    return input;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wcscmp(argv[1], L"move") == 0) {
        const unsigned long count = std::wcstoul(argv[2], nullptr, 10);
        INPUT move{};
        move.type = INPUT_MOUSE;
        move.mi.dwFlags = MOUSEEVENTF_MOVE;
        for (unsigned long step = 0; step < count; ++step) {
            move.mi.dx = step % 2 == 0 ? 4 : -4;
            move.mi.dy = 1;
            if (!send(move)) {
                return 1;
            }
        }
        return 0;
    }
    if (argc != 2) {
        return 2;
    }
    const auto code = static_cast<WORD>(std::wcstoul(argv[1], nullptr, 10));
    const bool is_button = code == VK_MBUTTON || code == VK_XBUTTON1 || code == VK_XBUTTON2;
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = code;
    if (!send(is_button ? mouse_button(code, true) : input)) {
        return 1;
    }
    Sleep(5);
    input.ki.dwFlags = KEYEVENTF_KEYUP;
    return send(is_button ? mouse_button(code, false) : input) ? 0 : 1;
}
