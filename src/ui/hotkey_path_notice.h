#pragma once

#include <functional>
#include <string>

#include "platform/global_shortcuts.h"
#include "platform/notice_marks.h"
#include "ui/post_to_ui.h"

namespace tarvik::ui {

// The name under which the machine remembers that the X11-only notice was shown.
inline constexpr std::string_view X11_ONLY_NOTICE = "x11-windows-only-hotkeys";

struct HotkeyPathNoticeText {
    std::string title;
    std::string text;
};

// The information box for a desktop where the hotkeys reach the program only through X11 windows: what
// that means and the two ways around it.
HotkeyPathNoticeText x11_only_notice();

struct HotkeyPathNoticeHost {
    // Null: nowhere to remember the notice, so it is never shown (rather than at every start).
    platform::NoticeMarks* marks = nullptr;
    // A modal information box owned by the main window; returns when the user closed it.
    std::function<void(const std::string& title, const std::string& text)> show_information;
    PostToUi post_to_ui;
};

// Tells the user once per machine that the hotkeys work only while an X11 window has the focus, the first
// time the desktop's binding says so; never again after that, in this run or a later one. UI thread only.
class HotkeyPathNotice {
  public:
    explicit HotkeyPathNotice(HotkeyPathNoticeHost host) : host_(std::move(host)) {}

    void on_binding(const platform::HotkeyBinding& binding);

  private:
    HotkeyPathNoticeHost host_;
    bool settled_ = false;  // shown, or found shown before, in this run
};

}  // namespace tarvik::ui
