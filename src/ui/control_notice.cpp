#include "ui/control_notice.h"

#include "ui/color.h"

namespace tarvik::ui {

ControlNoticeText control_name_taken_notice(std::string_view reason) {
    std::string text =
        "Another program has taken the name on which the command line (tarvik --status, --mute, --unmute, "
        "--toggle) reaches Tarvik. The command line does not believe that program's answers: it says so and "
        "fails until that program has ended and Tarvik has started again.\n\n"
        "The hotkeys, this window and the tray work as always.\n\n";
    text += reason;
    return {"Command-Line Control", std::move(text)};
}

BindingNote control_name_taken_note(std::string_view reason) {
    return {"Command-line control unavailable: its name is taken by another program", colors::ORANGE,
            std::string(reason)};
}

}  // namespace tarvik::ui
