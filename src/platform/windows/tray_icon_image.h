#pragma once

#include <windows.h>

#include "ui/tray_icon.h"

namespace tarvik::platform {

// An icon handle that destroys itself.
class IconHandle {
  public:
    IconHandle() = default;
    explicit IconHandle(HICON icon) : icon_(icon) {}
    ~IconHandle();
    IconHandle(IconHandle&& other) noexcept;
    IconHandle& operator=(IconHandle&& other) noexcept;
    IconHandle(const IconHandle&) = delete;
    IconHandle& operator=(const IconHandle&) = delete;

    HICON get() const { return icon_; }

  private:
    HICON icon_ = nullptr;
};

// The core's RGB image as a fully opaque 32-bit icon of the same size. Throws std::runtime_error when the
// system refuses it.
IconHandle icon_from_image(const ui::RgbImage& image);

}  // namespace tarvik::platform
