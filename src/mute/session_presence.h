#pragma once

#include "platform/session_notices.h"

namespace tarvik {

// Whose microphones they are. The endpoints belong to the machine, not to a login session: with user
// switching or a remote connection every logged-on user runs a copy of the program, and a copy in a session
// that is not in front would mute again whatever the user in front opens. So only the copy of the session
// that is connected sets the endpoints. A locked session still counts as in front: no other user is at the
// machine until another session takes the console, which disconnects this one, and keeping the microphones
// muted behind a lock screen is what its user wants. After the machine resumes or the session is unlocked,
// devices may have come back with a state of their own, so the target is applied to all of them again; after
// a connection too, since the other session may have left them in any state.
class SessionPresence {
  public:
    explicit SessionPresence(bool connected) : in_front_(connected) {}

    // True while this session may set the shared endpoints.
    bool sets_endpoints() const { return in_front_; }

    // Notes one notice. True when every endpoint is to get the target again now.
    [[nodiscard]] bool apply_again_after(platform::SessionNotice notice);

  private:
    bool in_front_;
};

}  // namespace tarvik
