#pragma once

#include <chrono>
#include <functional>

namespace tarvik::platform {

// The UI thread's event loop. Only the thread that created it may call anything but post().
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
};

}  // namespace tarvik::platform
