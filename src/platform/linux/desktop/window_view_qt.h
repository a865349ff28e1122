#pragma once

class QWidget;

namespace tarvik::platform::qt {

// What every Qt view adds to ui::WindowView: the widget that owns the windows and boxes opened over it.
class QtWindowView {
  public:
    virtual ~QtWindowView() = default;
    // Nothing once the window has been closed.
    virtual QWidget* widget() const = 0;
};

}  // namespace tarvik::platform::qt
