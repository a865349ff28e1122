#pragma once

#include <windows.h>

#include "platform/windows/unique_handle.h"
#include "ui/tray_icon.h"

namespace tarvik::platform {

using IconHandle = UniqueHandle<HICON, &DestroyIcon>;

// The core's RGB image as a fully opaque 32-bit icon of the same size. Throws std::runtime_error when the
// system refuses it.
IconHandle icon_from_image(const ui::RgbImage& image);

}  // namespace tarvik::platform
