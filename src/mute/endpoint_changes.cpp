#include "mute/endpoint_changes.h"

namespace tarvik {

// Muted means muted. A microphone that arrives gets the target the others have, so a new headset never stays
// open while everything else is muted. One opened from outside while the target is muted is muted again. One
// muted from outside while the target is open is left alone: muting is always safe, and the user may have
// meant it. The target is the loop's current one, not the one of the moment of the change, so a toggle made
// in between is never undone.
std::optional<MuteState> answer_to(const platform::EndpointChange& change, MuteState target) {
    using Kind = platform::EndpointChange::Kind;
    switch (change.kind) {
        case Kind::Arrived:
            return target;
        case Kind::OpenedFromOutside:
            if (target == MuteState::Muted) {
                return MuteState::Muted;
            }
            return std::nullopt;
        case Kind::MutedFromOutside:
            return std::nullopt;
    }
    return std::nullopt;
}

void answer_endpoint_changes(platform::CaptureEndpoints& endpoints, MuteState target) {
    for (const platform::EndpointChange& change : endpoints.take_changes()) {
        if (const std::optional<MuteState> answer = answer_to(change, target)) {
            endpoints.set_mute(change.id, *answer);
        }
    }
}

}  // namespace tarvik
