#include "platform/windows/desktop/message_boxes_win32.h"

#include "platform/windows/desktop/view_window.h"
#include "platform/windows/utf16_text.h"

namespace tarvik::platform {

UINT message_box_style(BoxKind kind) {
    // Every box asks for the foreground: its owner is often the hidden main window (a check started from the
    // tray), and an owned box has no taskbar button, so one that opened behind the active application would
    // wait there unseen. A box without an owner would hide behind the program's other windows likewise.
    switch (kind) {
        case BoxKind::Error:
            return MB_OK | MB_ICONERROR | MB_SETFOREGROUND;
        case BoxKind::Warning:
            return MB_OK | MB_ICONWARNING | MB_SETFOREGROUND;
        case BoxKind::Information:
            return MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND;
        case BoxKind::YesNo:
            return MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND;
    }
    return MB_OK | MB_SETFOREGROUND;
}

BoxAnswer box_answer(BoxKind kind, int result) {
    if (kind != BoxKind::YesNo) {
        return BoxAnswer::Ok;
    }
    // A box that failed to open, or was ended any other way, did not get a yes.
    return result == IDYES ? BoxAnswer::Yes : BoxAnswer::No;
}

BoxAnswer WindowsMessageBoxes::show(BoxKind kind, const ui::WindowView* owner, const std::string& title,
                                    const std::string& text) {
    const int result = MessageBoxW(native_handle_of(owner), utf8_to_utf16(text).c_str(),
                                   utf8_to_utf16(title).c_str(), message_box_style(kind));
    return box_answer(kind, result);
}

}  // namespace tarvik::platform
