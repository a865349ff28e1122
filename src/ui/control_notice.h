#pragma once

#include <string>
#include <string_view>

#include "ui/main_window.h"

namespace tarvik::ui {

// The name under which the machine remembers that the box about a taken control name was shown.
inline constexpr std::string_view CONTROL_NAME_TAKEN_NOTICE = "control-name-taken";

struct ControlNoticeText {
    std::string title;
    std::string text;
};

// Another program holds the name on which the command line reaches this instance. `reason` is the platform's
// one line about it.
ControlNoticeText control_name_taken_notice(std::string_view reason);

// The main window's line for the same: short, with the reason in its tooltip.
BindingNote control_name_taken_note(std::string_view reason);

}  // namespace tarvik::ui
