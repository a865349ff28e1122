#include "platform/windows/keys/raw_keyboard_input.h"

#include "platform/windows/keys/virtual_key_codes.h"

namespace tarvik::platform {
namespace {

constexpr wchar_t WINDOW_CLASS_NAME[] = L"TarvikRawKeyboard";
constexpr USHORT GENERIC_DESKTOP_PAGE = 0x01;
constexpr USHORT KEYBOARD_USAGE = 0x06;
// The scan code of a left Ctrl that AltGr makes up carries 0x200, which no keyboard sends.
constexpr USHORT MADE_UP_SCAN_CODE_BIT = 0x200;
constexpr USHORT LEFT_SHIFT_SCAN_CODE = 0x2A;
constexpr USHORT RIGHT_SHIFT_SCAN_CODE = 0x36;

bool register_window_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = &DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = WINDOW_CLASS_NAME;
    return RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

RawKeyboardInput::RawKeyboardInput() {
    if (!register_window_class()) {
        return;
    }
    window_ = CreateWindowExW(0, WINDOW_CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (window_ == nullptr) {
        return;
    }
    const RAWINPUTDEVICE keyboard{GENERIC_DESKTOP_PAGE, KEYBOARD_USAGE, RIDEV_INPUTSINK, window_};
    registered_ = RegisterRawInputDevices(&keyboard, 1, sizeof(keyboard)) != FALSE;
}

RawKeyboardInput::~RawKeyboardInput() {
    if (registered_) {
        const RAWINPUTDEVICE keyboard{GENERIC_DESKTOP_PAGE, KEYBOARD_USAGE, RIDEV_REMOVE, nullptr};
        RegisterRawInputDevices(&keyboard, 1, sizeof(keyboard));
    }
    if (window_ != nullptr) {
        DestroyWindow(window_);
    }
}

std::optional<RawKeyboardInput::RawStroke> RawKeyboardInput::read(const MSG& message) const noexcept {
    if (window_ == nullptr || message.hwnd != window_ || message.message != WM_INPUT) {
        return std::nullopt;
    }
    RAWINPUT input;
    UINT size = sizeof(input);
    if (GetRawInputData(reinterpret_cast<HRAWINPUT>(message.lParam), RID_INPUT, &input, &size,
                        sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1) ||
        input.header.dwType != RIM_TYPEKEYBOARD) {
        return std::nullopt;
    }
    const RAWKEYBOARD& keyboard = input.data.keyboard;
    return raw_stroke_of(keyboard.VKey, keyboard.MakeCode, keyboard.Flags, input.header.hDevice);
}

std::optional<RawKeyboardInput::RawStroke> raw_stroke_of(USHORT virtual_key, USHORT make_code, USHORT flags,
                                                         HANDLE device) noexcept {
    const bool extended = (flags & RI_KEY_E0) != 0;
    const std::optional<PhysicalKey> key = physical_key_of_hook_event(
        virtual_key, make_code & static_cast<USHORT>(~MADE_UP_SCAN_CODE_BIT), extended);
    if (!key) {
        return std::nullopt;
    }
    const bool made_up_ctrl = (make_code & MADE_UP_SCAN_CODE_BIT) != 0;
    const bool made_up_shift =
        extended && (make_code == LEFT_SHIFT_SCAN_CODE || make_code == RIGHT_SHIFT_SCAN_CODE);
    return RawKeyboardInput::RawStroke{{*key, (flags & RI_KEY_BREAK) == 0},
                                       device != nullptr && !made_up_ctrl && !made_up_shift};
}

}  // namespace tarvik::platform
