#include "platform/windows/keys/hook_key_events.h"

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/windows/keys/hook_sentinel.h"
#include "platform/windows/keys/low_level_keyboard_hook.h"
#include "platform/windows/keys/low_level_mouse_hook.h"
#include "platform/windows/keys/raw_keyboard_input.h"

namespace tarvik::platform {
namespace {

// A thread message (no window): install a new hook, then remove the current one.
constexpr UINT REINSTALL_MESSAGE = WM_APP + 0x4C;
// A thread message: wParam 1 installs the mouse hook, 0 removes it.
constexpr UINT MOUSE_HOOK_MESSAGE = WM_APP + 0x4F;

using Clock = HookSentinel::Clock;

DWORD milliseconds_until(std::optional<Clock::time_point> due) {
    if (!due) {
        return INFINITE;
    }
    const auto remaining = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now()).count();
    return remaining <= 0 ? 0 : static_cast<DWORD>(remaining);
}

// What runs on the hook's thread. Everything here is that thread's alone but the record and the event.
class HookThread {
  public:
    HookThread(std::shared_ptr<KeyEventRecord> record, std::shared_ptr<AutoResetEvent> key_event,
               std::shared_ptr<AutoResetEvent> mouse_followed,
               std::shared_ptr<std::atomic<bool>> mouse_hooked, std::function<void(HHOOK)> on_installed)
        : record_(std::move(record)),
          key_event_(std::move(key_event)),
          mouse_followed_(std::move(mouse_followed)),
          mouse_hooked_(std::move(mouse_hooked)),
          on_installed_(std::move(on_installed)) {
        install();
    }

    // Until WM_QUIT.
    void run() {
        for (;;) {
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    return;
                }
                handle(message);
            }
            check_sentinel();
            if (MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds_until(sentinel_.check_due()),
                                            QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_FAILED) {
                throw std::runtime_error("cannot wait for the keyboard hook's messages (error " +
                                         std::to_string(GetLastError()) + ")");
            }
        }
    }

  private:
    // The new hook first, then the old one goes with the assignment. A refused new hook leaves the old one,
    // which may still deliver; the next sign of its loss tries again.
    void install() {
        auto fresh = std::make_unique<LowLevelKeyboardHook>();
        if (on_installed_) {
            on_installed_(fresh->handle());
        }
        hook_ = std::move(fresh);
    }

    void reinstall() {
        try {
            install();
        } catch (const std::runtime_error&) {
        }
        // Whatever removed the one removed the other too, most likely: the mouse's is renewed with it.
        if (mouse_hook_) {
            watch_mouse(true);
        }
    }

    // New before old here too. A refused hook leaves the mouse unread until the next reinstall; the
    // verify still sees a held button released.
    void watch_mouse(bool on) {
        try {
            mouse_hook_ = on ? std::make_unique<LowLevelMouseHook>() : nullptr;
        } catch (const std::runtime_error&) {
        }
        if (!mouse_hook_) {
            drop_unread_mouse_messages();
        }
        mouse_hooked_->store(mouse_hook_ != nullptr, std::memory_order_release);
    }

    void handle(const MSG& message) {
        if (message.hwnd == nullptr && message.message == HOOK_KEY_EVENT_MESSAGE) {
            from_hook(message);
            return;
        }
        if (message.hwnd == nullptr && message.message == REINSTALL_MESSAGE) {
            reinstall();
            return;
        }
        if (message.hwnd == nullptr && message.message == HOOK_MOUSE_BUTTON_MESSAGE) {
            if (const std::optional<KeyStroke> stroke =
                    mouse_stroke_of_hook_message(message.wParam, message.lParam)) {
                pass_on(*stroke);
            }
            return;
        }
        if (message.hwnd == nullptr && message.message == MOUSE_HOOK_MESSAGE) {
            watch_mouse(message.wParam != 0);
            mouse_followed_->set();
            return;
        }
        if (const std::optional<RawKeyboardInput::RawStroke> raw = raw_input_.read(message)) {
            if (const std::optional<KeyStroke> stroke =
                    sentinel_.from_raw(raw->stroke, raw->may_pass_on, Clock::now())) {
                pass_on(*stroke);
            }
        }
        DispatchMessageW(&message);
    }

    // Every event the hook saw tells the sentinel the hook is there; only the ones that count reach the
    // record.
    void from_hook(const MSG& message) {
        const std::optional<KeyStroke> seen = seen_key_stroke_of_hook_message(message.wParam, message.lParam);
        if (seen && !sentinel_.from_hook(*seen, Clock::now())) {
            return;  // raw input passed it on already
        }
        if (const std::optional<KeyStroke> counted =
                key_stroke_of_hook_message(message.wParam, message.lParam)) {
            pass_on(*counted);
        }
    }

    void check_sentinel() {
        HookSentinel::Verdict verdict = sentinel_.check(Clock::now());
        if (verdict.hook_gone) {
            reinstall();
        }
        for (const KeyStroke& stroke : verdict.pass_on) {
            pass_on(stroke);
        }
    }

    void pass_on(const KeyStroke& stroke) {
        if (record_->record(stroke.key, stroke.is_down)) {
            key_event_->set();
        }
    }

    std::shared_ptr<KeyEventRecord> record_;
    std::shared_ptr<AutoResetEvent> key_event_;
    std::shared_ptr<AutoResetEvent> mouse_followed_;
    std::shared_ptr<std::atomic<bool>> mouse_hooked_;
    std::function<void(HHOOK)> on_installed_;
    std::unique_ptr<LowLevelKeyboardHook> hook_;
    std::unique_ptr<LowLevelMouseHook> mouse_hook_;
    RawKeyboardInput raw_input_;
    HookSentinel sentinel_;
};

}  // namespace

HookKeyEvents::HookKeyEvents(std::shared_ptr<KeyEventRecord> record, std::function<void(HHOOK)> on_installed)
    : record_(std::move(record)),
      key_event_(std::make_shared<AutoResetEvent>()),
      mouse_followed_(std::make_shared<AutoResetEvent>()),
      mouse_hooked_(std::make_shared<std::atomic<bool>>(false)) {
    // Shared: the thread may outlive this constructor's frame when its loop fails after the hook was in
    // place.
    auto hooked = std::make_shared<std::promise<DWORD>>();
    std::future<DWORD> hooked_thread = hooked->get_future();
    thread_ = std::thread([hooked, record = record_, key_event = key_event_, mouse_followed = mouse_followed_,
                           mouse_hooked = mouse_hooked_, on_installed = std::move(on_installed)]() mutable {
        // The hook must answer within LowLevelHooksTimeout even on a loaded machine, or Windows drops it
        // without a word; the thread does nothing else, so running it ahead of normal work costs nothing.
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        // The thread's message queue, made before anyone can post to it.
        MSG message;
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        try {
            HookThread hook_thread(std::move(record), std::move(key_event), std::move(mouse_followed),
                                   std::move(mouse_hooked), std::move(on_installed));
            hooked->set_value(GetCurrentThreadId());
            hook_thread.run();
        } catch (...) {
            try {
                hooked->set_exception(std::current_exception());
            } catch (const std::future_error&) {
                // The hook was in place and its loop failed later: the loop's verify still reads the keys
                // while one is held, and no new press is seen. Nothing better can be done from here.
            }
        }
    });
    try {
        thread_id_ = hooked_thread.get();
    } catch (...) {
        thread_.join();
        throw;
    }
}

HookKeyEvents::~HookKeyEvents() {
    PostThreadMessageW(thread_id_, WM_QUIT, 0, 0);
    thread_.join();
}

bool HookKeyEvents::reinstall() const noexcept {
    return PostThreadMessageW(thread_id_, REINSTALL_MESSAGE, 0, 0) != FALSE;
}

void HookKeyEvents::watch_mouse(bool on) {
    if (on == mouse_watched_) {
        return;
    }
    if (PostThreadMessageW(thread_id_, MOUSE_HOOK_MESSAGE, on ? 1 : 0, 0) == FALSE) {
        return;  // tried again at the next change of the hotkeys
    }
    mouse_watched_ = on;
    // A button pressed after the watch must find the hook in place. The thread answers at once; a thread
    // that does not has no hook to serve either.
    WaitForSingleObject(mouse_followed_->handle(), 1000);
}

bool HookKeyEvents::mouse_hooked() const noexcept {
    return mouse_hooked_->load(std::memory_order_acquire);
}

}  // namespace tarvik::platform
