#include "ui/tray_icon.h"

#include <utility>

#include "common/constants.h"

namespace tarvik::ui {
namespace {

constexpr int ICON_SIZE = 64;
// The disc's bounding box, both ends included: 45 px across, centred on (32, 32).
constexpr int DISC_FIRST = 10;
constexpr int DISC_LAST = 54;

// Whether the pixel lies within the disc inscribed in the bounding box: its distance from the centre (32, 32)
// at most the radius, 22.5. Doubled coordinates keep the arithmetic in integers.
bool inside_disc(int x, int y) {
    constexpr int doubled_center = DISC_FIRST + DISC_LAST;
    constexpr int doubled_radius = DISC_LAST - DISC_FIRST + 1;
    const int dx = 2 * x - doubled_center;
    const int dy = 2 * y - doubled_center;
    return dx * dx + dy * dy <= doubled_radius * doubled_radius;
}

}  // namespace

Rgb RgbImage::pixel(int x, int y) const {
    const auto offset = static_cast<std::size_t>((y * width + x) * 3);
    return {pixels[offset], pixels[offset + 1], pixels[offset + 2]};
}

RgbImage create_icon(std::string_view color) {
    const Rgb disc = named_color(color);
    RgbImage image{ICON_SIZE, ICON_SIZE, {}};
    image.pixels.reserve(static_cast<std::size_t>(ICON_SIZE * ICON_SIZE * 3));
    for (int y = 0; y < ICON_SIZE; ++y) {
        for (int x = 0; x < ICON_SIZE; ++x) {
            const Rgb rgb = inside_disc(x, y) ? disc : colors::WHITE;
            image.pixels.insert(image.pixels.end(), {rgb.red, rgb.green, rgb.blue});
        }
    }
    return image;
}

TrayContent tray_content(TrayCommands commands) {
    TrayContent content;
    content.name = std::string(APP_NAME);
    content.image = create_icon("gray");
    content.tooltip = std::string(APP_NAME) + " - Mic Mute";
    content.menu = {
        {"Show", std::move(commands.show), true},
        {"Check for Updates", std::move(commands.check_for_updates), false},
        {"Exit", std::move(commands.exit), false},
    };
    return content;
}

RgbImage tray_image_for(MuteState state) {
    return create_icon(state == MuteState::Muted ? "red" : "green");
}

}  // namespace tarvik::ui
