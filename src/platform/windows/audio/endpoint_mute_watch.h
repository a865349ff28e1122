#pragma once

#include <windows.h>
// windows.h first: the Core Audio headers rely on its types.
#include <endpointvolume.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/audio/device_id_inbox.h"
#include "platform/windows/auto_reset_event.h"
#include "platform/windows/com_object.h"

namespace tarvik::platform {

// The microphones another program (or the system's sound settings) opened while the loop wants them muted.
// Written by the volume notifications on the system's threads, taken by the loop on its own thread.
class OutsideOpenings {
  public:
    explicit OutsideOpenings(std::shared_ptr<const AutoResetEvent> wake) : opened_(std::move(wake)) {}

    // The state the loop applied last. Only an opening against a muted target is worth a wake: a microphone
    // muted from outside while the target is open stays muted, as muting is always safe.
    void set_target_muted(bool is_muted) noexcept { target_muted_ = is_muted; }

    // An endpoint reported itself open: recorded, and the loop woken, when the target is muted.
    void report_open(const std::wstring& device_id) noexcept;

    // The endpoints recorded since the last call, each once.
    std::vector<std::wstring> take() { return opened_.take(); }

  private:
    std::atomic<bool> target_muted_{true};
    DeviceIdInbox opened_;
};

// The volume notification of one capture endpoint. Reports the endpoint when it turns up unmuted; does no
// endpoint work itself, since the system calls it on a thread of its own.
class EndpointMuteWatch final : public ComObject<IAudioEndpointVolumeCallback> {
  public:
    EndpointMuteWatch(std::wstring device_id, std::shared_ptr<OutsideOpenings> openings)
        : device_id_(std::move(device_id)), openings_(std::move(openings)) {}

    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override;

  private:
    ~EndpointMuteWatch() override = default;

    const std::wstring device_id_;
    const std::shared_ptr<OutsideOpenings> openings_;
};

}  // namespace tarvik::platform
