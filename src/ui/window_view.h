#pragma once

namespace tarvik::ui {

// Any window of the program, as an owner for the windows and message boxes that belong to it. Each platform
// knows its own kind.
class WindowView {
  public:
    virtual ~WindowView() = default;
};

}  // namespace tarvik::ui
