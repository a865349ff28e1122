#include "platform/windows/keys/key_event_source_low_level_hook.h"

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/windows/keys/low_level_keyboard_hook.h"

namespace tarvik::platform {
namespace {

// The hook of one listen(); removing it also drops the events it queued and nobody read.
class ListeningHook {
  public:
    ~ListeningHook() {
        hook_.reset();
        drop_unread_hook_messages();
    }

  private:
    std::optional<LowLevelKeyboardHook> hook_{std::in_place};
};

}  // namespace

void LowLevelHookKeyEventSource::listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) {
    const ListeningHook hook;
    if (on_hooked_) {
        on_hooked_();
    }
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            PostQuitMessage(static_cast<int>(message.wParam));  // the thread's owner asked to end: pass it on
            return;
        }
        if (got == -1) {
            throw std::runtime_error("cannot read the keyboard hook's messages (error " +
                                     std::to_string(GetLastError()) + ")");
        }
        if (message.hwnd != nullptr || message.message != HOOK_KEY_EVENT_MESSAGE) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            continue;
        }
        const std::optional<KeyStroke> stroke = key_stroke_of_hook_message(message.wParam, message.lParam);
        if (stroke && on_event(stroke->key, stroke->is_down)) {
            return;
        }
    }
}

}  // namespace tarvik::platform
