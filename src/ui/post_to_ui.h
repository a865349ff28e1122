#pragma once

#include <chrono>
#include <functional>

namespace tarvik::ui {

// Any thread: runs `action` on the UI thread after at least `delay`. What every presenter and flow is given
// to reach the UI thread.
using PostToUi = std::function<void(std::chrono::milliseconds delay, std::function<void()> action)>;

}  // namespace tarvik::ui
