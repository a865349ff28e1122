#include <gtest/gtest.h>

#include <chrono>

#include "platform/windows/audio/beeper_win32.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;

// Wine's Beep makes no sound and returns at once, so all that can be seen here is that a tone in the
// feedback range is accepted and the call comes back.
TEST(WindowsBeeperTest, PlaysAToneWithoutFailingOrHanging) {
    WindowsBeeper beeper;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(beeper.beep(750, 100));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace tarvik::platform
