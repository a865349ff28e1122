#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mute_state.h"
#include "ui/color.h"

namespace tarvik::ui {

// An RGB image without alpha, row by row from the top-left pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 3 bytes

    Rgb pixel(int x, int y) const;
};

// The tray image: 64 x 64, white, with a filled disc of `color` whose bounding box runs from (10, 10) to
// (54, 54), both included, without anti-aliasing. A new image every call. Throws for an unknown colour name.
RgbImage create_icon(std::string_view color);

struct TrayMenuItem {
    std::string text;
    // May run on any thread: the tray's own (Windows) or the UI thread (Qt).
    std::function<void()> action;
    bool is_default = false;  // drawn bold; also what a left click on the icon does
};

struct TrayContent {
    std::string name;
    RgbImage image;
    std::string tooltip;
    std::vector<TrayMenuItem> menu;
};

// The notification-area icon. Made on the UI thread; its loop may run on a thread of its own. Menu actions
// may arrive on any thread, so they only post work to the UI thread or start threads of their own.
class TrayView {
  public:
    virtual ~TrayView() = default;
    // UI thread; the new image shows at once.
    virtual void set_image(const RgbImage& image) = 0;
    // Any thread, as the process is about to end: the icon leaves the notification area now, where the
    // system would not take it down with the process. Returns once it is gone, or after a bounded wait for
    // the tray's loop. Nothing is shown again after it.
    virtual void remove_before_exit() = 0;
};

// The tray's menu commands, as the application provides them.
struct TrayCommands {
    std::function<void()> show;
    std::function<void()> check_for_updates;
    std::function<void()> exit;
};

// The icon's name, gray image, tooltip and menu ("Show" the default, "Check for Updates", "Exit").
TrayContent tray_content(TrayCommands commands);

// The image for a reported state: red when muted, green when open.
RgbImage tray_image_for(MuteState state);

}  // namespace tarvik::ui
