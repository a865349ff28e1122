#pragma once

#include <optional>

#include "common/mute_state.h"
#include "platform/capture_endpoints.h"

namespace tarvik {

// What the loop does about one change on the microphones, against its current target: the state to set on
// that endpoint, or nothing to leave it as it is.
[[nodiscard]] std::optional<MuteState> answer_to(const platform::EndpointChange& change, MuteState target);

// Takes what changed on `endpoints` since the last call and sets on each endpoint what answer_to says,
// against `target`, the state the loop applied last. Once per cycle, after the cycle's own apply.
void answer_endpoint_changes(platform::CaptureEndpoints& endpoints, MuteState target);

}  // namespace tarvik
