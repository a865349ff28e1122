#pragma once

#include <string>

#include "ui/window_view.h"

namespace tarvik::platform {

enum class BoxKind { Error, Warning, Information, YesNo };
enum class BoxAnswer { Ok, Yes, No };

// Modal message boxes. UI thread only; each returns when the user has closed the box.
class MessageBoxes {
  public:
    virtual ~MessageBoxes() = default;

    // `owner` nothing: a box of its own (on Windows, one without an owner window). A yes/no box answers Yes
    // or No (closing it or Escape is No); the others answer Ok.
    virtual BoxAnswer show(BoxKind kind, const ui::WindowView* owner, const std::string& title,
                           const std::string& text) = 0;
};

}  // namespace tarvik::platform
