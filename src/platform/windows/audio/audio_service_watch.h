#pragma once

#include <windows.h>

#include <functional>

namespace tarvik::platform {

// Tells when the system's audio service has started again after it stopped. Endpoint notifications die with
// the service and none comes when it is back, so the service manager's own status notice is the one word of
// it. The notice is an APC: it runs on the thread that made the watch, during that thread's alertable waits
// only, so it never races with the endpoint work there. Inert where the service cannot be watched (no such
// service, or the manager refuses): the endpoints' own failures then stand in.
class AudioServiceWatch {
  public:
    // `wake` runs on the watch's thread, inside an alertable wait, at every notice (a stop too, so that the
    // next notice is asked for): it may only signal.
    explicit AudioServiceWatch(std::function<void()> wake);
    ~AudioServiceWatch();
    AudioServiceWatch(const AudioServiceWatch&) = delete;
    AudioServiceWatch& operator=(const AudioServiceWatch&) = delete;

    // True once after the service was seen running again after a stop. Also asks for the next notice: the
    // service manager hands out one notice per request, and asking again from inside the notice itself is
    // not something it promises to take.
    [[nodiscard]] bool take_restart();

    bool active() const noexcept { return service_ != nullptr; }

  private:
    static void CALLBACK notified(void* notify);
    void arm();
    void stop() noexcept;

    std::function<void()> wake_;
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
    SERVICE_NOTIFYW notify_{};
    bool armed_ = false;
    bool seen_stopped_ = false;
    bool restarted_ = false;
};

}  // namespace tarvik::platform
