#include "platform/windows/desktop/tray_icon_image.h"

#include <cstdint>
#include <stdexcept>

namespace tarvik::platform {
namespace {

using Bitmap = UniqueHandle<HBITMAP, &DeleteObject>;

}  // namespace

IconHandle icon_from_image(const ui::RgbImage& image) {
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3) {
        throw std::runtime_error("the tray image's size does not match its pixels");
    }
    BITMAPV5HEADER header{};
    header.bV5Size = sizeof(header);
    header.bV5Width = image.width;
    header.bV5Height = -image.height;  // top-down, like the core's rows
    header.bV5Planes = 1;
    header.bV5BitCount = 32;
    header.bV5Compression = BI_BITFIELDS;
    header.bV5RedMask = 0x00FF0000;
    header.bV5GreenMask = 0x0000FF00;
    header.bV5BlueMask = 0x000000FF;
    header.bV5AlphaMask = 0xFF000000;

    void* bits = nullptr;
    const HDC screen = GetDC(nullptr);
    Bitmap colour{CreateDIBSection(screen, reinterpret_cast<const BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                   &bits, nullptr, 0)};
    ReleaseDC(nullptr, screen);
    if (!colour || bits == nullptr) {
        throw std::runtime_error("cannot make the tray icon's bitmap");
    }
    auto* pixels = static_cast<std::uint32_t*>(bits);
    const std::size_t pixel_count =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    for (std::size_t index = 0; index < pixel_count; ++index) {
        const std::uint8_t* rgb = &image.pixels[index * 3];
        pixels[index] = 0xFF000000U | (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    }
    GdiFlush();
    // The mask is ignored for a 32-bit colour bitmap with alpha, but CreateIconIndirect requires one.
    Bitmap mask{CreateBitmap(image.width, image.height, 1, 1, nullptr)};

    ICONINFO info{};
    info.fIcon = TRUE;
    info.hbmColor = colour.get();
    info.hbmMask = mask.get();
    const HICON icon = CreateIconIndirect(&info);  // copies both bitmaps
    if (icon == nullptr) {
        throw std::runtime_error("cannot make the tray icon");
    }
    return IconHandle(icon);
}

}  // namespace tarvik::platform
