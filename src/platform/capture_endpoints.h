#pragma once

#include <chrono>
#include <optional>

#include "common/mute_state.h"

namespace tarvik::platform {

// The system's microphones. Made on the control loop's thread and used only there.
class CaptureEndpoints {
  public:
    virtual ~CaptureEndpoints() = default;

    // Sets `state` on every active capture endpoint, then on the default capture endpoint. The list is
    // taken anew for every call. Every failure is absorbed: an endpoint that fails keeps its state.
    virtual void apply_mute(MuteState state) = 0;

    // Brings what changed since the last call into line with `state`: a capture endpoint that became active
    // gets the state, and while `state` is Muted, one found open (opened by another program) is muted again.
    // Never the other way: one muted from outside while `state` is Open stays muted. Called after every
    // cycle: cheap when nothing changed. Absorbs every failure.
    virtual void apply_mute_to_changes(MuteState state) = 0;

    // When the endpoints want a cycle although nothing happened: the next attempt to reach a sound server
    // that went away. Nothing while connected.
    virtual std::optional<std::chrono::steady_clock::time_point> next_retry() { return std::nullopt; }
};

}  // namespace tarvik::platform
