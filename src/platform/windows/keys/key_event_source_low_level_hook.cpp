#include "platform/windows/keys/key_event_source_low_level_hook.h"

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/windows/keys/low_level_keyboard_hook.h"
#include "platform/windows/keys/low_level_mouse_hook.h"

namespace tarvik::platform {
namespace {

// A thread message from stop(): the listening ends.
constexpr UINT STOP_MESSAGE = WM_APP + 0x4D;

// The hooks of one listen(); removing them also drops the events they queued and nobody read. The mouse's
// gives the middle and side buttons, for the few seconds a recording lasts.
class ListeningHook {
  public:
    ~ListeningHook() {
        hook_.reset();
        mouse_hook_.reset();
        drop_unread_hook_messages();
        drop_unread_mouse_messages();
    }

  private:
    std::optional<LowLevelKeyboardHook> hook_{std::in_place};
    std::optional<LowLevelMouseHook> mouse_hook_{std::in_place};
};

}  // namespace

void LowLevelHookKeyEventSource::stop() {
    std::lock_guard lock(lock_);
    stopped_ = true;
    if (listening_id_ != 0) {
        PostThreadMessageW(listening_id_, STOP_MESSAGE, 0, 0);
    }
}

void LowLevelHookKeyEventSource::listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) {
    MSG message;
    // The thread's queue, before stop() may post to it.
    PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
    {
        std::lock_guard lock(lock_);
        if (stopped_) {
            return;
        }
        listening_id_ = GetCurrentThreadId();
    }
    struct NotListening {
        LowLevelHookKeyEventSource& source;
        ~NotListening() {
            std::lock_guard lock(source.lock_);
            source.listening_id_ = 0;
            // A stop that came too late to be read is not left for the thread's next owner; a pending
            // WM_QUIT, which PeekMessage hands out whatever the filter, is put back.
            MSG unread;
            while (PeekMessageW(&unread, nullptr, STOP_MESSAGE, STOP_MESSAGE, PM_REMOVE)) {
                if (unread.message == WM_QUIT) {
                    PostQuitMessage(static_cast<int>(unread.wParam));
                    break;
                }
            }
        }
    } not_listening{*this};
    const ListeningHook hook;
    if (on_hooked_) {
        on_hooked_();
    }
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
        if (message.hwnd == nullptr && message.message == STOP_MESSAGE) {
            return;
        }
        const bool from_hook = message.hwnd == nullptr && (message.message == HOOK_KEY_EVENT_MESSAGE ||
                                                           message.message == HOOK_MOUSE_BUTTON_MESSAGE);
        if (!from_hook) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            continue;
        }
        const std::optional<KeyStroke> stroke =
            message.message == HOOK_KEY_EVENT_MESSAGE
                ? key_stroke_of_hook_message(message.wParam, message.lParam)
                : mouse_stroke_of_hook_message(message.wParam, message.lParam);
        if (stroke && on_event(stroke->key, stroke->is_down)) {
            return;
        }
    }
}

}  // namespace tarvik::platform
