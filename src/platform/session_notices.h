#pragma once

#include <vector>

namespace tarvik::platform {

// Something that happened to the login session the program runs in, or to the machine under it.
enum class SessionNotice {
    // The machine woke from sleep or hibernation: devices may have come back with a state of their own.
    Resumed,
    // The session's screen was locked, or unlocked by its user.
    Locked,
    Unlocked,
    // The session got the machine's console, or a remote connection: its user is at it.
    Connected,
    // The session lost the console to another session (a user switch) or its remote connection ended:
    // another user may be at the machine now.
    Disconnected,
};

// The system's notices about the session. Made on the control loop's thread and read there; the notices may
// arrive on a thread of their own, and the loop's wait ends when one arrives (LoopEvents).
class SessionNotices {
  public:
    virtual ~SessionNotices() = default;

    // Whether the session is connected (to the console or remotely, locked or not) as the system says now.
    // Asked once, when the loop starts: a program can be started in a session that is not in front.
    // Absorbs failures: true when the system cannot say, as on a machine with one session.
    virtual bool is_connected() = 0;

    // The notices since the last call, oldest first.
    virtual std::vector<SessionNotice> take_notices() = 0;
};

}  // namespace tarvik::platform
