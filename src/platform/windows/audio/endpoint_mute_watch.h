#pragma once

#include <windows.h>
// windows.h first: the Core Audio headers rely on its types.
#include <endpointvolume.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "common/mute_state.h"
#include "platform/windows/auto_reset_event.h"
#include "platform/windows/com_object.h"

namespace tarvik::platform {

// The mute states that the volume notifications saw change, by endpoint id: put on the system's threads,
// taken by the loop on its own thread, where the endpoint work is done. Each put wakes the loop.
class SeenMutes {
  public:
    explicit SeenMutes(std::shared_ptr<const AutoResetEvent> wake) : wake_(std::move(wake)) {}

    // From a notification thread. Out of memory there loses this one notice: the next apply of a changed
    // state still reaches the endpoint.
    void put(const std::wstring& device_id, MuteState seen) noexcept;

    // The endpoints put since the last call, each once, in the order they first came, with the state put
    // last.
    std::vector<std::pair<std::wstring, MuteState>> take();

  private:
    const std::shared_ptr<const AutoResetEvent> wake_;
    std::mutex lock_;
    std::vector<std::pair<std::wstring, MuteState>> seen_;  // guarded by lock_
};

// The volume notification of one capture endpoint. Reports the endpoint when its mute turns up other than
// this watch last knew it; does no endpoint work itself, since the system calls it on a thread of its own.
class EndpointMuteWatch final : public ComObject<IAudioEndpointVolumeCallback> {
  public:
    // `set`: the state the loop has just set on the endpoint.
    EndpointMuteWatch(std::wstring device_id, MuteState set, std::shared_ptr<SeenMutes> seen)
        : device_id_(std::move(device_id)), known_muted_(set == MuteState::Muted), seen_(std::move(seen)) {}

    // Called by the loop before it sets `state` on the endpoint, so that the notice of its own set, and of
    // volume changes, which come here too, are not reported.
    void expect(MuteState state) noexcept { known_muted_ = state == MuteState::Muted; }

    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA data) override;

  private:
    ~EndpointMuteWatch() override = default;

    const std::wstring device_id_;
    std::atomic<bool> known_muted_;
    const std::shared_ptr<SeenMutes> seen_;
};

}  // namespace tarvik::platform
