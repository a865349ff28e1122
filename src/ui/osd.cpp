#include "ui/osd.h"

#include <cmath>
#include <utility>

#include "ui/main_window.h"

namespace tarvik::ui {
namespace {

int scaled(int pixels, double scale) {
    return static_cast<int>(std::lround(pixels * scale));
}

// Floor division, so that a screen of odd width rounds the same way whatever its sign.
int floor_half(int value) {
    return value >= 0 ? value / 2 : -((-value + 1) / 2);
}

}  // namespace

OsdGeometry osd_geometry(const ScreenInfo& screen) {
    const Size size{scaled(OSD_SIZE.width, screen.scale), scaled(OSD_SIZE.height, screen.scale)};
    return {{floor_half(screen.size.width) - floor_half(size.width),
             screen.size.height - scaled(120, screen.scale)},
            size};
}

OsdContent osd_content(MuteState state, const ScreenInfo& screen) {
    const auto geometry = osd_geometry(screen);
    return OsdContent{
        .text = status_display(state).text,
        .text_color = state == MuteState::Muted ? colors::RED : colors::LIME_GREEN,
        .background = colors::BLACK,
        .font = OSD_FONT,
        .position = geometry.position,
        .size = geometry.size,
        .opacity = OSD_OPACITY,
    };
}

OsdPresenter::OsdPresenter(OpenWindow open_window, PrimaryScreen primary_screen, PostToUi post_to_ui)
    : open_window_(std::move(open_window)),
      primary_screen_(std::move(primary_screen)),
      post_to_ui_(std::move(post_to_ui)) {}

void OsdPresenter::show_osd(MuteState state) {
    // Shared only because posted actions must be copyable; the posted action is the window's one owner.
    std::shared_ptr<OsdView> window = open_window_(osd_content(state, primary_screen_()));
    post_to_ui_(OSD_LIFE, [window = std::move(window)]() mutable { window.reset(); });
}

}  // namespace tarvik::ui
