#pragma once

#include <QPushButton>

#include "ui/font.h"

namespace tarvik::platform::qt {

// A push button whose natural size is its text plus a given inner padding, in the style's own look (a style
// sheet's padding would replace Fusion's drawing with the style sheet's).
class PaddedButton final : public QPushButton {
  public:
    PaddedButton(const QString& text, ui::Padding padding, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  private:
    ui::Padding padding_;
};

}  // namespace tarvik::platform::qt
