#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/mute_state.h"

namespace tarvik::platform {

// Names one capture endpoint for as long as the adapter that made it can reach that endpoint; opaque to
// everyone else (a sound server's source index, a system's endpoint id). Never reused for another endpoint
// while the adapter lives, except across a reconnection to a sound server, which drops every report first.
using EndpointId = std::string;

// Something that happened to a microphone without the loop asking for it.
struct EndpointChange {
    enum class Kind {
        // Became usable: plugged in, enabled, made by the sound server. Reported without its mute state.
        Arrived,
        // Its mute was changed by someone else (another program, the system's sound settings) and is now
        // open, or muted. The state is as the adapter last saw it, which may be newer than the change.
        OpenedFromOutside,
        MutedFromOutside,
    };

    Kind kind;
    EndpointId id;

    bool operator==(const EndpointChange&) const = default;
};

// The system's microphones. Made on the control loop's thread and used only there. The adapter reports and
// executes; what is to be done about a change is decided by its caller.
class CaptureEndpoints {
  public:
    virtual ~CaptureEndpoints() = default;

    // Sets `state` on every active capture endpoint, then on the default capture endpoint. The list is
    // taken anew for every call. Every failure is absorbed: an endpoint that fails keeps its state.
    virtual void apply_mute(MuteState state) = 0;

    // What changed since the last call, oldest first: microphones that arrived and microphones whose mute was
    // changed from outside. Only microphones are reported (never a playback device or a sound server's
    // monitor of its output), and a mute change only when the state seen differs from the one this adapter
    // last set or saw on that endpoint, so that the echo of its own sets and volume changes are not reported.
    // One endpoint may be reported more than once, by the state seen each time. Also does the adapter's own
    // upkeep (reaching a sound server again, trying again an arrival that could not be used yet), so it is
    // called after every cycle: cheap, and without a request to the system, when nothing happened. Not called
    // (nor next_retry) while the session is not in front; the next apply_mute comes first after that. Absorbs
    // every failure.
    virtual std::vector<EndpointChange> take_changes() = 0;

    // Sets `state` on the endpoint that `id` (from take_changes) names. An endpoint that has gone since is
    // left alone; every failure is absorbed. An arrival whose set fails because the device is still starting
    // is reported again when the adapter tries it again.
    virtual void set_mute(const EndpointId& id, MuteState state) = 0;

    // When the endpoints want a cycle although nothing happened: the next attempt to reach a sound server
    // that went away, or to use an arrival that could not be used yet. Nothing while there is none.
    virtual std::optional<std::chrono::steady_clock::time_point> next_retry() { return std::nullopt; }
};

}  // namespace tarvik::platform
