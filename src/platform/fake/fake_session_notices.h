#pragma once

#include <utility>
#include <vector>

#include "platform/session_notices.h"

namespace tarvik::fake {

// The session's notices as the test sends them.
class FakeSessionNotices final : public platform::SessionNotices {
  public:
    bool is_connected() override { return connected; }
    std::vector<platform::SessionNotice> take_notices() override { return std::exchange(notices, {}); }

    bool connected = true;
    std::vector<platform::SessionNotice> notices;
};

}  // namespace tarvik::fake
