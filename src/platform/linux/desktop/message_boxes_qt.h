#pragma once

#include "platform/message_boxes.h"

namespace tarvik::platform::qt {

// QMessageBox, modal; a box with an owner stays in front of it and blocks it.
class QtMessageBoxes final : public MessageBoxes {
  public:
    BoxAnswer show(BoxKind kind, const ui::WindowView* owner, const std::string& title,
                   const std::string& text) override;
};

}  // namespace tarvik::platform::qt
