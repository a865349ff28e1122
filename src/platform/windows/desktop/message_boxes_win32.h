#pragma once

#include <windows.h>

#include <string>

#include "platform/message_boxes.h"

namespace tarvik::platform {

// The MessageBoxW style of each kind of box, and what its result means.
UINT message_box_style(BoxKind kind);
BoxAnswer box_answer(BoxKind kind, int result);

// The system's message boxes, owned by the view's window when one is given.
class WindowsMessageBoxes final : public MessageBoxes {
  public:
    BoxAnswer show(BoxKind kind, const ui::WindowView* owner, const std::string& title,
                   const std::string& text) override;
};

}  // namespace tarvik::platform
