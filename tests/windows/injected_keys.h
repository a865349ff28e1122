#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace tarvik::platform {

// Presses keys with SendInput, as automation tools do, and lets them go again when it goes, whatever the
// test asserted.
class InjectedKeys {
  public:
    InjectedKeys() = default;
    InjectedKeys(const InjectedKeys&) = delete;
    InjectedKeys& operator=(const InjectedKeys&) = delete;
    ~InjectedKeys() {
        for (auto key = held_.rbegin(); key != held_.rend(); ++key) {
            send(key->code, key->flags | KEYEVENTF_KEYUP, key->scan_code);
        }
    }

    // `flags` may add KEYEVENTF_EXTENDEDKEY: the numpad Enter, for one, is VK_RETURN with it. `scan_code` is
    // the one the keyboard would have sent (AltGr's made-up left Ctrl has 0x21D).
    void press(int code, DWORD flags = 0, WORD scan_code = 0) {
        send(code, flags, scan_code);
        held_.push_back({code, flags, scan_code});
    }

    void release(int code) {
        const auto key =
            std::find_if(held_.begin(), held_.end(), [code](const Held& held) { return held.code == code; });
        ASSERT_NE(key, held_.end());
        send(code, key->flags | KEYEVENTF_KEYUP, key->scan_code);
        held_.erase(key);
    }

    void tap(int code, DWORD flags = 0) {
        press(code, flags);
        release(code);
    }

  private:
    struct Held {
        int code;
        DWORD flags;
        WORD scan_code;
    };

    static void send(int code, DWORD flags, WORD scan_code) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = static_cast<WORD>(code);
        input.ki.wScan = scan_code;
        input.ki.dwFlags = flags;
        ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1U);
    }

    std::vector<Held> held_;
};

// Presses the middle and side mouse buttons and moves the mouse with SendInput, and lets the buttons go
// again when it goes.
class InjectedMouse {
  public:
    enum class Button { Middle, Back, Forward };

    InjectedMouse() = default;
    InjectedMouse(const InjectedMouse&) = delete;
    InjectedMouse& operator=(const InjectedMouse&) = delete;
    ~InjectedMouse() {
        for (const Button button : held_) {
            send_button(button, false);
        }
    }

    void press(Button button) {
        send_button(button, true);
        held_.push_back(button);
    }

    void release(Button button) {
        const auto held = std::find(held_.begin(), held_.end(), button);
        ASSERT_NE(held, held_.end());
        send_button(button, false);
        held_.erase(held);
    }

    void click(Button button) {
        press(button);
        release(button);
    }

    // A relative move, as a mouse reports it.
    static void move(int dx, int dy) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dx = dx;
        input.mi.dy = dy;
        input.mi.dwFlags = MOUSEEVENTF_MOVE;
        ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1U);
    }

  private:
    static void send_button(Button button, bool down) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        if (button == Button::Middle) {
            input.mi.dwFlags = down ? MOUSEEVENTF_MIDDLEDOWN : MOUSEEVENTF_MIDDLEUP;
        } else {
            input.mi.dwFlags = down ? MOUSEEVENTF_XDOWN : MOUSEEVENTF_XUP;
            input.mi.mouseData = button == Button::Back ? XBUTTON1 : XBUTTON2;
        }
        ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1U);
    }

    std::vector<Button> held_;
};

// Injected input reaches the key state and the hooks asynchronously: true once `condition` holds, false when
// it still does not after a second.
template <typename Condition>
bool eventually(Condition condition) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 1s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace tarvik::platform
