#include "platform/windows/system/session_notices_win32.h"

#include <wtsapi32.h>

#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/windows/auto_reset_event.h"

namespace tarvik::platform {
namespace {

constexpr wchar_t WINDOW_CLASS[] = L"TarvikSessionNotices";
// The owner's end: WM_CLOSE is left to others (a task manager closing the program's windows), who must not
// end the notices while the program runs on.
constexpr UINT CLOSE_MESSAGE = WM_APP + 1;

std::optional<SessionNotice> notice_of(UINT message, WPARAM wparam) {
    if (message == WM_POWERBROADCAST) {
        // The automatic resume always comes; the one for a user's return follows it when someone is there.
        // Both say that devices may have come back with a state of their own.
        if (wparam == PBT_APMRESUMEAUTOMATIC || wparam == PBT_APMRESUMESUSPEND) {
            return SessionNotice::Resumed;
        }
        return std::nullopt;
    }
    if (message != WM_WTSSESSION_CHANGE) {
        return std::nullopt;
    }
    switch (wparam) {
        case WTS_SESSION_LOCK:
            return SessionNotice::Locked;
        case WTS_SESSION_UNLOCK:
            return SessionNotice::Unlocked;
        case WTS_CONSOLE_CONNECT:
        case WTS_REMOTE_CONNECT:
            return SessionNotice::Connected;
        case WTS_CONSOLE_DISCONNECT:
        case WTS_REMOTE_DISCONNECT:
            return SessionNotice::Disconnected;
        default:
            return std::nullopt;
    }
}

void register_window_class(WNDPROC procedure) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = WINDOW_CLASS;
    // Several in one process (tests) share the class.
    if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        throw std::runtime_error("cannot register the session notices' window class (error " +
                                 std::to_string(GetLastError()) + ")");
    }
}

}  // namespace

// Shared between the owner and the window's thread.
struct WindowsSessionNotices::Inbox {
    // Returns what is to run now that this notice came, if anything.
    std::function<void()> add(SessionNotice notice) {
        std::function<void()> action;
        {
            const std::lock_guard<std::mutex> guard(lock);
            notices.push_back(notice);
            if (notice != SessionNotice::Locked && notice != SessionNotice::Disconnected) {
                action = input_may_be_lost;
            }
        }
        arrived.set();
        return action;
    }

    AutoResetEvent arrived;
    std::mutex lock;
    std::vector<SessionNotice> notices;
    std::function<void()> input_may_be_lost;
};

WindowsSessionNotices::WindowsSessionNotices() : inbox_(std::make_shared<Inbox>()) {
    register_window_class(&WindowsSessionNotices::procedure);
    std::promise<HWND> made;
    std::future<HWND> made_window = made.get_future();
    thread_ = std::thread([&made, inbox = inbox_] {
        const HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, WINDOW_CLASS, L"", WS_POPUP, 0, 0, 0, 0,
                                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (window == nullptr) {
            made.set_exception(std::make_exception_ptr(std::runtime_error(
                "cannot create the session notices' window (error " + std::to_string(GetLastError()) + ")")));
            return;
        }
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(inbox.get()));
        // Refused only before the session's services run, which a program in a logged-on session does not
        // see; the power broadcast comes all the same.
        WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION);
        made.set_value(window);
        MSG message{};
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            DispatchMessageW(&message);
        }
    });
    try {
        window_ = made_window.get();
    } catch (...) {
        thread_.join();
        throw;
    }
}

WindowsSessionNotices::~WindowsSessionNotices() {
    PostMessageW(window_, CLOSE_MESSAGE, 0, 0);
    thread_.join();
}

LRESULT CALLBACK WindowsSessionNotices::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    auto* inbox = reinterpret_cast<Inbox*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == CLOSE_MESSAGE) {
        WTSUnRegisterSessionNotification(window);
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_CLOSE) {
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    if (inbox != nullptr) {
        if (const std::optional<SessionNotice> notice = notice_of(message, wparam)) {
            try {
                // Run outside the lock: it may take a while, and take_notices must not wait for it.
                if (const std::function<void()> action = inbox->add(*notice)) {
                    action();
                }
            } catch (...) {
                // Out of memory, or the action failed: the next notice tries again.
            }
            if (message == WM_POWERBROADCAST) {
                return TRUE;
            }
            return 0;
        }
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

bool WindowsSessionNotices::is_connected() {
    LPWSTR buffer = nullptr;
    DWORD size = 0;
    if (!WTSQuerySessionInformationW(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSConnectState, &buffer,
                                     &size) ||
        buffer == nullptr) {
        return true;
    }
    const bool disconnected = size >= sizeof(WTS_CONNECTSTATE_CLASS) &&
                              *reinterpret_cast<const WTS_CONNECTSTATE_CLASS*>(buffer) == WTSDisconnected;
    WTSFreeMemory(buffer);
    return !disconnected;
}

std::vector<SessionNotice> WindowsSessionNotices::take_notices() {
    const std::lock_guard<std::mutex> guard(inbox_->lock);
    return std::exchange(inbox_->notices, {});
}

void WindowsSessionNotices::when_input_may_be_lost(std::function<void()> action) {
    const std::lock_guard<std::mutex> guard(inbox_->lock);
    inbox_->input_may_be_lost = std::move(action);
}

HANDLE WindowsSessionNotices::notice_event() const noexcept {
    return inbox_->arrived.handle();
}

}  // namespace tarvik::platform
