#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/session_notices.h"

namespace tarvik::platform {

// The session's notices on Windows: a hidden top-level window on a thread of its own, which does nothing but
// serve it, receives the power broadcast (a resume) and the session's own changes (lock, unlock, connection
// to the console or a remote client, disconnection), records them and sets an event for the control loop.
// A top-level window rather than a message-only one, because only top-level windows get WM_POWERBROADCAST,
// on every Windows version, without a registration of its own; the session changes come through
// WTSRegisterSessionNotification for this session only. The thread sleeps in GetMessage between notices.
class WindowsSessionNotices final : public SessionNotices {
  public:
    // Starts the thread and waits until the window exists and is registered. Throws std::runtime_error when
    // the window cannot be made.
    WindowsSessionNotices();
    ~WindowsSessionNotices() override;
    WindowsSessionNotices(const WindowsSessionNotices&) = delete;
    WindowsSessionNotices& operator=(const WindowsSessionNotices&) = delete;

    // From WTSQuerySessionInformation's connect state: only a disconnected session is not in front.
    bool is_connected() override;
    std::vector<SessionNotice> take_notices() override;

    // From now on `action` runs on the window's thread at each resume, unlock and connection: the moments
    // when Windows may have removed a low-level keyboard hook without a word, so that it is put in place
    // again. Callable from any thread, before or after the loop's events exist; replaces the one before.
    void when_input_may_be_lost(std::function<void()> action);

    // Set when a notice arrived. Auto-reset.
    HANDLE notice_event() const noexcept;

    // The window the system sends the notices to; tests send it the system's messages, which Wine never does.
    HWND window() const noexcept { return window_; }

  private:
    struct Inbox;
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    std::shared_ptr<Inbox> inbox_;
    HWND window_ = nullptr;
    std::thread thread_;
};

}  // namespace tarvik::platform
