#include "platform/windows/audio/audio_service_watch.h"

#include <utility>

namespace tarvik::platform {
namespace {

constexpr wchar_t AUDIO_SERVICE_NAME[] = L"Audiosrv";

class SystemServiceStatusNotices final : public ServiceStatusNotices {
  public:
    ~SystemServiceStatusNotices() override { close(); }

    bool open() override {
        close();
        manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        if (manager_ != nullptr) {
            service_ = OpenServiceW(manager_, AUDIO_SERVICE_NAME, SERVICE_QUERY_STATUS);
        }
        if (service_ == nullptr) {
            close();
            return false;
        }
        return true;
    }

    void close() noexcept override {
        if (service_ != nullptr) {
            CloseServiceHandle(service_);
            service_ = nullptr;
        }
        if (manager_ != nullptr) {
            CloseServiceHandle(manager_);
            manager_ = nullptr;
        }
    }

    DWORD request(DWORD mask, SERVICE_NOTIFYW& notify) override {
        return NotifyServiceStatusChangeW(service_, mask, &notify);
    }

  private:
    SC_HANDLE manager_ = nullptr;
    SC_HANDLE service_ = nullptr;
};

}  // namespace

std::unique_ptr<ServiceStatusNotices> system_audio_service_notices() {
    return std::make_unique<SystemServiceStatusNotices>();
}

AudioServiceWatch::AudioServiceWatch(std::function<void()> wake,
                                     std::unique_ptr<ServiceStatusNotices> notices)
    : wake_(std::move(wake)), notices_(std::move(notices)) {
    open_ = notices_->open();
    arm();
}

AudioServiceWatch::~AudioServiceWatch() {
    stop();
    // A notice already queued to this thread would run after the object is gone: let it run now.
    SleepEx(0, TRUE);
}

bool AudioServiceWatch::take_restart() {
    if (std::exchange(lagging_, false)) {
        reopen();
    }
    if (!armed_) {
        arm();
    }
    return std::exchange(restarted_, false);
}

void AudioServiceWatch::arm() {
    if (!open_) {
        return;
    }
    // The manager's documented answer to a client that fell behind: a new handle, and the request again.
    for (bool reopened = false;;) {
        notify_ = {};
        notify_.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
        notify_.pfnNotifyCallback = &AudioServiceWatch::notified;
        notify_.pContext = this;
        // Running is only news after a stop; a service that is already in the asked state is reported at
        // once.
        const DWORD mask = seen_stopped_ ? SERVICE_NOTIFY_RUNNING : SERVICE_NOTIFY_STOPPED;
        const DWORD result = notices_->request(mask, notify_);
        if (result == ERROR_SUCCESS) {
            armed_ = true;
            return;
        }
        if (result != SERVICE_NOTIFY_CLIENT_LAGGING) {
            stop();
            return;
        }
        if (std::exchange(reopened, true)) {
            lagging_ = true;  // once more at the loop's next cycle
            return;
        }
        if (!reopen()) {
            stop();
            return;
        }
    }
}

bool AudioServiceWatch::reopen() {
    notices_->close();
    open_ = notices_->open();
    return open_;
}

void CALLBACK AudioServiceWatch::notified(void* notify) {
    auto& watch = *static_cast<AudioServiceWatch*>(static_cast<SERVICE_NOTIFYW*>(notify)->pContext);
    watch.armed_ = false;
    const DWORD status = watch.notify_.dwNotificationStatus;
    if (status == SERVICE_NOTIFY_CLIENT_LAGGING) {
        // Notices were lost, maybe a stop and a start among them: the endpoints are set anew, which costs
        // one apply, and the watch starts over on a new handle at the loop's next cycle.
        watch.lagging_ = true;
        watch.restarted_ = true;
        watch.wake_();
        return;
    }
    if (status != ERROR_SUCCESS) {
        watch.stop();
        return;
    }
    const bool running = watch.notify_.ServiceStatus.dwCurrentState == SERVICE_RUNNING;
    watch.restarted_ = watch.restarted_ || (running && watch.seen_stopped_);
    watch.seen_stopped_ = !running;
    watch.wake_();
}

void AudioServiceWatch::stop() noexcept {
    armed_ = false;
    lagging_ = false;
    if (open_) {
        notices_->close();
        open_ = false;
    }
}

}  // namespace tarvik::platform
