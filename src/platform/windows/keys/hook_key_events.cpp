#include "platform/windows/keys/hook_key_events.h"

#include <future>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/windows/keys/key_event_source_low_level_hook.h"

namespace tarvik::platform {

HookKeyEvents::HookKeyEvents(std::shared_ptr<KeyEventRecord> record)
    : record_(std::move(record)), key_event_(std::make_shared<AutoResetEvent>()) {
    // Shared: the thread may outlive this constructor's frame when its loop fails after the hook was in
    // place.
    auto hooked = std::make_shared<std::promise<DWORD>>();
    std::future<DWORD> hooked_thread = hooked->get_future();
    thread_ = std::thread([hooked, record = record_, key_event = key_event_] {
        // The hook must answer within LowLevelHooksTimeout even on a loaded machine, or Windows drops it
        // without a word; the thread does nothing else, so running it ahead of normal work costs nothing.
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
        // The thread's message queue, made before anyone can post to it.
        MSG message;
        PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
        try {
            LowLevelHookKeyEventSource source([&hooked] { hooked->set_value(GetCurrentThreadId()); });
            source.listen([&record, &key_event](PhysicalKey key, bool is_down) {
                if (record->record(key, is_down)) {
                    key_event->set();
                }
                return false;
            });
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

}  // namespace tarvik::platform
