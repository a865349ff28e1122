#include "platform/windows/windows_message_boxes.h"

#include "platform/windows/utf16_text.h"
#include "platform/windows/view_window.h"

namespace tarvik::platform {

UINT message_box_style(BoxKind kind) {
    switch (kind) {
        case BoxKind::Error:
            return MB_OK | MB_ICONERROR;
        case BoxKind::Warning:
            return MB_OK | MB_ICONWARNING;
        case BoxKind::Information:
            return MB_OK | MB_ICONINFORMATION;
        case BoxKind::YesNo:
            return MB_YESNO | MB_ICONQUESTION;
    }
    return MB_OK;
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
    // A box without an owner would hide behind the program's other windows; the system puts it in front.
    const HWND owner_window = native_handle_of(owner);
    const UINT style = message_box_style(kind) | (owner_window == nullptr ? MB_SETFOREGROUND : 0U);
    const int result =
        MessageBoxW(owner_window, utf8_to_utf16(text).c_str(), utf8_to_utf16(title).c_str(), style);
    return box_answer(kind, result);
}

}  // namespace tarvik::platform
