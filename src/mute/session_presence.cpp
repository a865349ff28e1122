#include "mute/session_presence.h"

namespace tarvik {

bool SessionPresence::apply_again_after(platform::SessionNotice notice) {
    using Notice = platform::SessionNotice;
    switch (notice) {
        case Notice::Resumed:
        case Notice::Unlocked:
            return in_front_;
        case Notice::Locked:
            return false;
        case Notice::Connected:
            in_front_ = true;
            return true;
        case Notice::Disconnected:
            in_front_ = false;
            return false;
    }
    return false;
}

}  // namespace tarvik
