#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace tarvik::platform {

// The UI thread's event loop and the modal boxes that run on it. Only the thread that created it may call
// anything but post().
class UiLoop {
  public:
    virtual ~UiLoop() = default;

    // Any thread. Queues `action` to run on the UI thread once the loop is idle; never runs it inside the
    // call. Works before run() has started: the action waits for the loop. Actions run in the order posted.
    virtual void post(std::function<void()> action) = 0;

    // UI thread. Runs `action` once on the UI thread after at least `delay`.
    virtual void start_timer(std::chrono::milliseconds delay, std::function<void()> action) = 0;

    // UI thread. Runs the loop until stop() is called.
    virtual void run() = 0;

    // UI thread. Makes run() return once the current event is done.
    virtual void stop() = 0;

    // UI thread. A modal error box without an owner window; returns when the user has closed it.
    virtual void show_error_box(const std::string& title, const std::string& text) = 0;
};

}  // namespace tarvik::platform
