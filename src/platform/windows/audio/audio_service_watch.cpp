#include "platform/windows/audio/audio_service_watch.h"

#include <utility>

namespace tarvik::platform {
namespace {

constexpr wchar_t AUDIO_SERVICE_NAME[] = L"Audiosrv";

}  // namespace

AudioServiceWatch::AudioServiceWatch(std::function<void()> wake) : wake_(std::move(wake)) {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager_ != nullptr) {
        service_ = OpenServiceW(manager_, AUDIO_SERVICE_NAME, SERVICE_QUERY_STATUS);
    }
    arm();
}

AudioServiceWatch::~AudioServiceWatch() {
    stop();
    // A notice already queued to this thread would run after the object is gone: let it run now.
    SleepEx(0, TRUE);
}

bool AudioServiceWatch::take_restart() {
    if (!armed_) {
        arm();
    }
    return std::exchange(restarted_, false);
}

void AudioServiceWatch::arm() {
    if (service_ == nullptr) {
        return;
    }
    notify_ = {};
    notify_.dwVersion = SERVICE_NOTIFY_STATUS_CHANGE;
    notify_.pfnNotifyCallback = &AudioServiceWatch::notified;
    notify_.pContext = this;
    // Running is only news after a stop; a service that is already in the asked state is reported at once.
    const DWORD mask = seen_stopped_ ? SERVICE_NOTIFY_RUNNING : SERVICE_NOTIFY_STOPPED;
    if (NotifyServiceStatusChangeW(service_, mask, &notify_) == ERROR_SUCCESS) {
        armed_ = true;
    } else {
        stop();
    }
}

void CALLBACK AudioServiceWatch::notified(void* notify) {
    auto& watch = *static_cast<AudioServiceWatch*>(static_cast<SERVICE_NOTIFYW*>(notify)->pContext);
    watch.armed_ = false;
    if (watch.notify_.dwNotificationStatus != ERROR_SUCCESS) {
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
    if (service_ != nullptr) {
        CloseServiceHandle(service_);
        service_ = nullptr;
    }
    if (manager_ != nullptr) {
        CloseServiceHandle(manager_);
        manager_ = nullptr;
    }
}

}  // namespace tarvik::platform
