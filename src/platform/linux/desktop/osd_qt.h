#pragma once

#include <memory>

#include "ui/osd.h"

class QWidget;

namespace tarvik::platform::qt {

// One OSD: a frameless tool window on top of the others that never takes the focus. Destroying it closes it.
class QtOsd final : public ui::OsdView {
  public:
    explicit QtOsd(const ui::OsdContent& content);
    ~QtOsd() override;

    QtOsd(const QtOsd&) = delete;
    QtOsd& operator=(const QtOsd&) = delete;

    QWidget& window() { return *window_; }

  private:
    std::unique_ptr<QWidget> window_;
};

}  // namespace tarvik::platform::qt
