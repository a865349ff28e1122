#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "injected_keys.h"
#include "key_event_hooks.h"
#include "platform/windows/keys/hook_key_events.h"

namespace tarvik::platform {
namespace {

// A visible window of this process that has the focus, served on a thread of its own: Wine gives Raw Input
// only to the process whose window has the focus, whatever RIDEV_INPUTSINK asks.
class FocusedWindow {
  public:
    FocusedWindow() {
        std::promise<HWND> made;
        thread_ = std::thread([this, &made] {
            WNDCLASSEXW window_class{};
            window_class.cbSize = sizeof(window_class);
            window_class.lpfnWndProc = &DefWindowProcW;
            window_class.hInstance = GetModuleHandleW(nullptr);
            window_class.lpszClassName = L"TarvikKeyTestFocus";
            RegisterClassExW(&window_class);
            HWND window =
                CreateWindowExW(0, L"TarvikKeyTestFocus", L"key test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
            thread_id_ = GetCurrentThreadId();
            made.set_value(window);
            if (window == nullptr) {
                return;
            }
            SetForegroundWindow(window);
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                DispatchMessageW(&message);
            }
            DestroyWindow(window);
        });
        window_ = made.get_future().get();
    }
    ~FocusedWindow() {
        PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
        thread_.join();
    }
    FocusedWindow(const FocusedWindow&) = delete;
    FocusedWindow& operator=(const FocusedWindow&) = delete;

    bool has_focus() const { return window_ != nullptr && GetForegroundWindow() == window_; }

  private:
    std::thread thread_;
    std::atomic<DWORD> thread_id_ = 0;
    HWND window_ = nullptr;
};

// Windows removes a slow hook without a word; here the hook is removed behind the key events' back in the
// same way. The next press still reaches the record (carried by Raw Input), a new hook is installed, and
// once Raw Input is gone the presses come through the new hook. (Wine's Raw Input names a device for
// injected keys too, so the injected press is carried here; Windows names none for them, and there only a
// typed press is carried, an injected one counting from the new hook on.)
TEST(HookKeyEventsTest, AHookRemovedWithoutNoticeIsReplacedAndThePressStillCounts) {
    auto focus = std::make_optional<FocusedWindow>();
    ASSERT_TRUE(eventually([&] { return focus->has_focus(); })) << "no window manager gives the focus";
    auto record = std::make_shared<KeyEventRecord>();
    record->watch(set_of(PhysicalKey::F15));
    InstalledHooks installed;
    HookKeyEvents events(record, installed.observer());
    ASSERT_TRUE(UnhookWindowsHookEx(installed.hooks().front()));

    InjectedKeys keys;
    keys.press(VK_F15);
    EXPECT_TRUE(eventually([&] { return held_in(*record, PhysicalKey::F15); })) << "the press after the loss";
    EXPECT_TRUE(eventually([&] { return installed.hooks().size() == 2; })) << "a new hook";
    keys.release(VK_F15);
    EXPECT_TRUE(eventually([&] { return !held_in(*record, PhysicalKey::F15); }));

    focus.reset();  // no more Raw Input under Wine: only the hook can tell
    keys.press(VK_F15);
    EXPECT_TRUE(eventually([&] { return held_in(*record, PhysicalKey::F15); })) << "through the new hook";
    EXPECT_EQ(installed.hooks().size(), 2U) << "no hook replaced while it delivers";
}

}  // namespace
}  // namespace tarvik::platform
