#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/mute_state.h"
#include "ui/color.h"
#include "ui/font.h"
#include "ui/post_to_ui.h"

namespace tarvik::ui {

inline constexpr Size OSD_SIZE{200, 40};
inline constexpr std::chrono::milliseconds OSD_LIFE{1500};
inline constexpr double OSD_OPACITY = 0.75;
inline constexpr FontSpec OSD_FONT{UI_FONT_FAMILY, 12, true};

// One on-screen display window: frameless, always on top, no taskbar button, never takes the focus, whole
// window at `opacity`, the text centred in `font` and `text_color` on `background`. Placed at `position` in
// screen pixels of the primary display.
struct OsdContent {
    std::string text;
    Rgb text_color;
    Rgb background;
    FontSpec font;
    Point position;
    Size size;
    double opacity = 1.0;
};

// An open OSD window; destroying the object closes the window. UI thread only.
class OsdView {
  public:
    virtual ~OsdView() = default;
};

// The window's size and top-left corner on the primary screen: 200 x 40, centred horizontally (the width
// floor-divided by 2, minus 100) and 120 px above the bottom edge, all scaled by `screen.scale`.
struct OsdGeometry {
    Point position;
    Size size;
};
OsdGeometry osd_geometry(const ScreenInfo& screen);

OsdContent osd_content(MuteState state, const ScreenInfo& screen);

// Opens one OSD per report and closes each 1500 ms after it opened; nothing is reused.
class OsdPresenter {
  public:
    using OpenWindow = std::function<std::unique_ptr<OsdView>(const OsdContent&)>;
    using PrimaryScreen = std::function<ScreenInfo()>;

    OsdPresenter(OpenWindow open_window, PrimaryScreen primary_screen, PostToUi post_to_ui);

    // UI thread.
    void show_osd(MuteState state);

  private:
    OpenWindow open_window_;
    PrimaryScreen primary_screen_;
    PostToUi post_to_ui_;
};

}  // namespace tarvik::ui
