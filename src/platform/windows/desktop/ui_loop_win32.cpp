#include "platform/windows/desktop/ui_loop_win32.h"

#include <stdexcept>
#include <utility>

#include "platform/windows/desktop/dialog_keys.h"

namespace tarvik::platform {
namespace {

constexpr wchar_t WINDOW_CLASS_NAME[] = L"TarvikUiLoop";
constexpr UINT RUN_POSTED_ACTION = WM_APP;
// A standing timer that runs posted actions whose wake-up message could not be posted (a full message queue
// refuses it). WM_TIMER is made when the queue is read rather than posted, so it comes even then. Its id is
// far above those start_timer hands out.
constexpr UINT_PTR RECOVERY_TIMER_ID = static_cast<UINT_PTR>(-1);
constexpr UINT RECOVERY_PERIOD_MS = 500;

void register_window_class(WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = WINDOW_CLASS_NAME;
    // A second loop in the same process (tests make several) finds the class already there.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw std::runtime_error("cannot register the UI loop's window class");
    }
}

UINT timer_milliseconds(std::chrono::steady_clock::duration remaining) {
    const auto milliseconds = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
    if (milliseconds <= 0) {
        return 0;
    }
    return milliseconds > static_cast<long long>(USER_TIMER_MAXIMUM) ? USER_TIMER_MAXIMUM
                                                                     : static_cast<UINT>(milliseconds);
}

}  // namespace

WindowsUiLoop::WindowsUiLoop() {
    register_window_class(&WindowsUiLoop::window_procedure);
    window_ = CreateWindowExW(0, WINDOW_CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              GetModuleHandleW(nullptr), this);
    if (window_ == nullptr) {
        throw std::runtime_error("cannot create the UI loop's window");
    }
    // Without it, a refused wake-up is retried only by the next post; the loop works on regardless.
    SetTimer(window_, RECOVERY_TIMER_ID, RECOVERY_PERIOD_MS, nullptr);
}

WindowsUiLoop::~WindowsUiLoop() {
    KillTimer(window_, RECOVERY_TIMER_ID);
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
}

void WindowsUiLoop::post(std::function<void()> action) {
    std::lock_guard lock(posted_lock_);
    posted_.push_back(std::move(action));
    wake_up_locked();
}

// At most one wake-up message is in the queue at a time and each runs one action: the queue never fills
// up, input and timers get their turn between actions, and a modal loop opened by one action still runs the
// next ones in order. A refused wake-up leaves wakeup_pending_ false, so the next post tries again and the
// recovery timer runs the waiting actions meanwhile.
void WindowsUiLoop::wake_up_locked() {
    if (!wakeup_pending_ && !posted_.empty()) {
        wakeup_pending_ = PostMessageW(window_, RUN_POSTED_ACTION, 0, 0) != 0;
    }
}

void WindowsUiLoop::run_next_posted() {
    std::function<void()> action;
    {
        std::lock_guard lock(posted_lock_);
        wakeup_pending_ = false;
        if (posted_.empty()) {
            return;
        }
        action = std::move(posted_.front());
        posted_.pop_front();
        wake_up_locked();
    }
    action();
}

void WindowsUiLoop::start_timer(std::chrono::milliseconds delay, std::function<void()> action) {
    const UINT_PTR timer_id = next_timer_id_++;
    const auto due = std::chrono::steady_clock::now() + delay;
    timers_.emplace(timer_id, Timer{due, std::move(action)});
    if (SetTimer(window_, timer_id, timer_milliseconds(due - std::chrono::steady_clock::now()), nullptr) ==
        0) {
        timers_.erase(timer_id);
        throw std::runtime_error("cannot start a UI timer");
    }
}

void WindowsUiLoop::run_timer(UINT_PTR timer_id) {
    if (timer_id == RECOVERY_TIMER_ID) {
        {
            std::lock_guard lock(posted_lock_);
            if (wakeup_pending_ || posted_.empty()) {
                return;
            }
        }
        // Stands in for the wake-up that was refused; it posts the next one as usual.
        run_next_posted();
        return;
    }
    auto found = timers_.find(timer_id);
    if (found == timers_.end()) {
        KillTimer(window_, timer_id);
        return;
    }
    // WM_TIMER rides on the system tick and may come a little early; the promise is "at least the delay".
    const auto remaining = found->second.due - std::chrono::steady_clock::now();
    if (remaining > std::chrono::steady_clock::duration::zero()) {
        SetTimer(window_, timer_id, timer_milliseconds(remaining), nullptr);
        return;
    }
    KillTimer(window_, timer_id);
    std::function<void()> action = std::move(found->second.action);
    timers_.erase(found);
    action();
}

void WindowsUiLoop::run() {
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (handle_dialog_key(message)) {
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

void WindowsUiLoop::stop() {
    PostQuitMessage(0);
}

LRESULT CALLBACK WindowsUiLoop::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    auto* loop = reinterpret_cast<WindowsUiLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (loop != nullptr) {
        if (message == RUN_POSTED_ACTION) {
            loop->run_next_posted();
            return 0;
        }
        if (message == WM_TIMER) {
            loop->run_timer(static_cast<UINT_PTR>(wparam));
            return 0;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace tarvik::platform
