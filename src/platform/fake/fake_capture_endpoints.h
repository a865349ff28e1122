#pragma once

#include <vector>

#include "platform/capture_endpoints.h"

namespace tarvik::fake {

// Records every apply: the whole-list applies and the applies to newly arrived endpoints.
class FakeCaptureEndpoints final : public platform::CaptureEndpoints {
  public:
    void apply_mute(bool is_muted) override { applies.push_back(is_muted); }
    void apply_mute_to_arrivals(bool is_muted) override { arrival_applies.push_back(is_muted); }

    std::vector<bool> applies;
    std::vector<bool> arrival_applies;
};

}  // namespace tarvik::fake
