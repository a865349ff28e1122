#include "platform/windows/keys/key_event_source_low_level_hook.h"

#include <windows.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "platform/windows/keys/virtual_key_codes.h"

namespace tarvik::platform {
namespace {

// A thread message (no window) carrying one hook event: wParam is the virtual-key code, lParam the scan code
// in its low 16 bits and the LLKHF_* flags above them.
constexpr UINT KEY_EVENT_MESSAGE = WM_APP + 0x4B;
// A thread message from stop(): the listening ends.
constexpr UINT STOP_MESSAGE = WM_APP + 0x4C;

// Windows removes a low-level hook whose procedure does not return within a few hundred milliseconds, and
// every key on the desktop waits for it meanwhile. So the procedure only queues the event to its own thread
// (low-level hooks are called on the thread that installed them) and returns; the caller's callback, which
// may be slow, runs from the message loop. Posting to the own thread's queue is also how the procedure, which
// the API gives no context pointer, reaches the loop of this listen() call without a global pointer.
LRESULT CALLBACK queue_key_event(int code, WPARAM message, LPARAM data) {
    if (code == HC_ACTION) {
        const auto& event = *reinterpret_cast<const KBDLLHOOKSTRUCT*>(data);
        const auto packed = static_cast<LPARAM>((event.scanCode & 0xFFFFU) | (event.flags << 16U));
        PostThreadMessageW(GetCurrentThreadId(), KEY_EVENT_MESSAGE, event.vkCode, packed);
    }
    return CallNextHookEx(nullptr, code, message, data);
}

// The installed hook; removing it also drops the events it queued and nobody read, so that a later
// listen() on the same thread never sees keys of this one.
class InstalledHook {
  public:
    InstalledHook()
        : hook_(SetWindowsHookExW(WH_KEYBOARD_LL, &queue_key_event, GetModuleHandleW(nullptr), 0)) {
        if (hook_ == nullptr) {
            throw std::runtime_error("cannot install the keyboard hook (error " +
                                     std::to_string(GetLastError()) + ")");
        }
    }
    ~InstalledHook() {
        UnhookWindowsHookEx(hook_);
        // PeekMessage hands out a pending WM_QUIT whatever the filter: it is put back for the thread's loop.
        std::optional<WPARAM> quit_code;
        MSG unread;
        while (PeekMessageW(&unread, nullptr, KEY_EVENT_MESSAGE, KEY_EVENT_MESSAGE, PM_REMOVE)) {
            if (unread.message == WM_QUIT) {
                quit_code = unread.wParam;
            }
        }
        if (quit_code) {
            PostQuitMessage(static_cast<int>(*quit_code));
        }
    }
    InstalledHook(const InstalledHook&) = delete;
    InstalledHook& operator=(const InstalledHook&) = delete;

  private:
    HHOOK hook_;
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
    const InstalledHook hook;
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
        if (message.hwnd != nullptr || message.message != KEY_EVENT_MESSAGE) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
            continue;
        }
        const auto packed = static_cast<unsigned long long>(message.lParam);
        const auto flags = static_cast<DWORD>(packed >> 16U);
        const std::optional<PhysicalKey> key = physical_key_of_hook_event(
            static_cast<unsigned>(message.wParam), static_cast<unsigned>(packed & 0xFFFFU),
            (flags & LLKHF_EXTENDED) != 0);
        if (key && on_event(*key, (flags & LLKHF_UP) == 0)) {
            return;
        }
    }
}

}  // namespace tarvik::platform
