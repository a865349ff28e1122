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
