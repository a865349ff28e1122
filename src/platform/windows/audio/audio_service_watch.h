#pragma once

#include <windows.h>

#include <functional>
#include <memory>

namespace tarvik::platform {

// ERROR_SERVICE_NOTIFY_CLIENT_LAGGING, which the winerror.h of mingw-w64 10 does not have: the client fell
// behind the service manager's notices.
inline constexpr DWORD SERVICE_NOTIFY_CLIENT_LAGGING = 1294;

// The service manager's calls that watching the audio service takes: the system's, or a test's that plays
// answers the system seldom gives.
class ServiceStatusNotices {
  public:
    virtual ~ServiceStatusNotices() = default;
    // Opens the service manager and the service for status notices; false when either refuses (no such
    // service, no right), with nothing left open.
    virtual bool open() = 0;
    virtual void close() noexcept = 0;
    // NotifyServiceStatusChangeW on the open service: asks for one notice, delivered through `notify`.
    virtual DWORD request(DWORD mask, SERVICE_NOTIFYW& notify) = 0;
};

// The audio service (Audiosrv) through the service manager.
std::unique_ptr<ServiceStatusNotices> system_audio_service_notices();

// Tells when the system's audio service has started again after it stopped. Endpoint notifications die with
// the service and none comes when it is back, so the service manager's own status notice is the one word of
// it. The notice is an APC: it runs on the thread that made the watch, during that thread's alertable waits
// only, so it never races with the endpoint work there. Inert where the service cannot be watched (no such
// service, or the manager refuses): the endpoints' own failures then stand in. A client that fell behind the
// manager's notices (ERROR_SERVICE_NOTIFY_CLIENT_LAGGING) opens the service anew and asks again.
class AudioServiceWatch {
  public:
    // `wake` runs on the watch's thread, inside an alertable wait, at every notice (a stop too, so that the
    // next notice is asked for): it may only signal.
    explicit AudioServiceWatch(std::function<void()> wake, std::unique_ptr<ServiceStatusNotices> notices =
                                                               system_audio_service_notices());
    ~AudioServiceWatch();
    AudioServiceWatch(const AudioServiceWatch&) = delete;
    AudioServiceWatch& operator=(const AudioServiceWatch&) = delete;

    // True once after the service was seen running again after a stop, or after the watch fell behind the
    // manager's notices, which may have hidden a stop and a start. Also asks for the next notice: the
    // service manager hands out one notice per request, and asking again from inside the notice itself is
    // not something it promises to take.
    [[nodiscard]] bool take_restart();

    bool active() const noexcept { return open_; }

  private:
    static void CALLBACK notified(void* notify);
    void arm();
    bool reopen();
    void stop() noexcept;

    std::function<void()> wake_;
    std::unique_ptr<ServiceStatusNotices> notices_;
    bool open_ = false;
    SERVICE_NOTIFYW notify_{};
    bool armed_ = false;
    bool lagging_ = false;  // the last notice said so: open anew before asking again
    bool seen_stopped_ = false;
    bool restarted_ = false;
};

}  // namespace tarvik::platform
