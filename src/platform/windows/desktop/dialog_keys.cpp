#include "platform/windows/desktop/dialog_keys.h"

namespace tarvik::platform {
namespace {

constexpr wchar_t TAKES_DIALOG_KEYS[] = L"TarvikTakesDialogKeys";

}  // namespace

void take_dialog_keys(HWND window) {
    SetPropW(window, TAKES_DIALOG_KEYS, reinterpret_cast<HANDLE>(1));
}

void drop_dialog_keys(HWND window) {
    RemovePropW(window, TAKES_DIALOG_KEYS);
}

bool handle_dialog_key(MSG& message) {
    if (message.hwnd == nullptr) {
        return false;
    }
    const HWND top_level = GetAncestor(message.hwnd, GA_ROOT);
    return top_level != nullptr && GetPropW(top_level, TAKES_DIALOG_KEYS) != nullptr &&
           IsDialogMessageW(top_level, &message) != FALSE;
}

}  // namespace tarvik::platform
