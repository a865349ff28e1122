#include "ui/hotkey_path_notice.h"

#include <utility>

namespace tarvik::ui {

using namespace std::chrono_literals;

HotkeyPathNoticeText x11_only_notice() {
    return {
        "Hotkeys",
        "On this desktop, Tarvik's hotkeys work only while an X11 window has the focus.\n\n"
        "On KDE Plasma 6.1 or later they can work everywhere: in System Settings, set "
        "\"Legacy X11 App Support\" to \"Always\".\n\n"
        "On any desktop, a keyboard shortcut of its own can run the command tarvik --toggle.",
    };
}

void HotkeyPathNotice::on_binding(const platform::HotkeyBinding& binding) {
    if (settled_ || binding.path != platform::HotkeyPath::X11WindowsOnly || host_.marks == nullptr) {
        return;
    }
    settled_ = true;
    if (host_.marks->was_shown(X11_ONLY_NOTICE)) {
        return;
    }
    // Remembered before it shows: a box left open when the program ends still counts as seen, and the
    // user is not asked again for something already read.
    host_.marks->remember_shown(X11_ONLY_NOTICE);
    // The binding may arrive inside the desktop service's own callback; the modal box runs its own loop, so
    // it opens from the UI loop's queue instead.
    host_.post_to_ui(0ms, [show = host_.show_information] {
        const auto notice = x11_only_notice();
        show(notice.title, notice.text);
    });
}

}  // namespace tarvik::ui
