#pragma once

namespace tarvik::platform {

// The system's microphones. Made on the control loop's thread and used only there.
class CaptureEndpoints {
  public:
    virtual ~CaptureEndpoints() = default;

    // Sets `is_muted` on every active capture endpoint, then on the default capture endpoint. The list is
    // taken anew for every call. Every failure is absorbed: an endpoint that fails keeps its state.
    virtual void apply_mute(bool is_muted) = 0;

    // Sets `is_muted` on the capture endpoints that became active since the last call, so that a microphone
    // plugged in while the state stays the same is not left open. Called every cycle: cheap when nothing
    // arrived. Absorbs every failure.
    virtual void apply_mute_to_arrivals(bool is_muted) = 0;
};

}  // namespace tarvik::platform
