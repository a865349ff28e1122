/*
 * Returns one fixed time until the test sets another, so results are repeatable.
 */
#pragma once

#include "platform/local_clock.h"

namespace tarvik::fake {

class FakeLocalClock final : public platform::LocalClock {
  public:
    platform::LocalTime now() override { return time; }
    platform::LocalTime time{2026, 12, 16, 9, 5, 7, 42};
};

}  // namespace tarvik::fake
