#include "platform/windows/keys/loop_events_win32.h"

#include <timeapi.h>

#include <array>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/windows/system/loop_timer_waitable.h"

namespace tarvik::platform {
namespace {

class EventWakeUp final : public LoopWakeUp {
  public:
    void wake() override { event_.set(); }
    HANDLE handle() const noexcept { return event_.handle(); }

  private:
    AutoResetEvent event_;
};

[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + " (error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

WindowsLoopEvents::WindowsLoopEvents(HANDLE endpoints_changed, HANDLE session_noticed,
                                     ElevatedForegroundHotkey::Outranks outranks)
    : hook_(record_),
      elevated_hotkey_(std::move(outranks)),
      endpoints_changed_(endpoints_changed),
      session_noticed_(session_noticed) {
    auto wake_up = std::make_shared<EventWakeUp>();
    wake_event_ = wake_up->handle();
    wake_up_ = std::move(wake_up);
    // The 20 ms verify waits must end on time whatever the system's tick (15.6 ms by default). Where only the
    // raised tick can do that, it is raised during the waits with a deadline only, not while idle.
    TimerPrecision precision = TimerPrecision::HighResolutionTimer;
    timer_ = make_waitable_timer(TimerPrecision::HighResolutionTimer, precision);
    raised_tick_ = precision == TimerPrecision::RaisedTickTimer;
}

WindowsLoopEvents::~WindowsLoopEvents() = default;

void WindowsLoopEvents::watch(const KeySet& keys) {
    const KeySet added = keys & ~watched_;
    watched_ = keys;
    record_->watch(keys);
    // The mouse is read only while a hotkey names one of its buttons, before their state is adopted below.
    hook_.watch_mouse(mouse_buttons_of(keys).any());
    if (added.none()) {
        return;
    }
    // A key already down when it is first watched sent its down before anyone listened: it counts as held,
    // so that a push-to-talk key held while the settings are saved, or at start, keeps working. The system's
    // state is all there is to go by, and it cannot tell AltGr's made-up left Ctrl from a real one: a left
    // Ctrl read down while Right Alt is down is left to its next down event, which the hook tells apart. (A
    // real left Ctrl held with AltGr at that moment then needs pressing again, which only delays an open.)
    KeySet asked = added;
    asked.set(key_index(PhysicalKey::RightAlt));
    const KeySet system_held = keyboard_.read(asked).held;
    KeySet held_now = system_held & added;
    if (system_held.test(key_index(PhysicalKey::RightAlt))) {
        held_now.reset(key_index(PhysicalKey::LeftCtrl));
    }
    record_->adopt(added, held_now);
}

KeySnapshot WindowsLoopEvents::read(const KeySet& keys, bool verify) {
    // GetAsyncKeyState on this thread, never in the hook, where the state is not yet updated for the event
    // being delivered. It also answers for keys that are not watched, and says which keys the layout has.
    KeySnapshot snapshot = keyboard_.read(keys);
    const KeySet watched = keys & watched_;
    if (verify) {
        // Releases only: a verify that set keys held from the system's state would bring AltGr's made-up
        // Ctrl back, which the hook left out (ctrl+alt+q would answer to AltGr+Q).
        record_->clear_released(watched, snapshot.held);
    }
    snapshot.held = (snapshot.held & ~watched) | record_->take_held(watched);
    return snapshot;
}

bool WindowsLoopEvents::arm(Clock::time_point deadline) {
    const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now());
    if (remaining <= std::chrono::nanoseconds::zero()) {
        return false;
    }
    // A negative due time is relative, in 100 ns units; rounded up so that the wake is never early.
    LARGE_INTEGER due{};
    due.QuadPart = -((remaining.count() + 99) / 100);
    if (!SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) {
        fail("cannot arm the loop's timer");
    }
    return true;
}

void WindowsLoopEvents::wait_until(std::optional<Clock::time_point> deadline) {
    std::array<HANDLE, 6> handles{hook_.key_event(), elevated_hotkey_.press_event(), wake_event_};
    DWORD count = 3;
    if (endpoints_changed_ != nullptr) {
        handles[count++] = endpoints_changed_;
    }
    if (session_noticed_ != nullptr) {
        handles[count++] = session_noticed_;
    }
    if (deadline) {
        if (!arm(*deadline)) {
            return;
        }
        handles[count++] = timer_.get();
    }
    if (deadline && raised_tick_) {
        timeBeginPeriod(RAISED_TICK_MS);
    }
    DWORD result = WAIT_IO_COMPLETION;
    while (result == WAIT_IO_COMPLETION) {
        // An APC (the audio service's notice) ran: it sets the endpoints' event, so the wait goes on.
        result = WaitForMultipleObjectsEx(count, handles.data(), FALSE, INFINITE, TRUE);
    }
    if (deadline) {
        CancelWaitableTimer(timer_.get());
        if (raised_tick_) {
            timeEndPeriod(RAISED_TICK_MS);
        }
    }
    if (result == WAIT_FAILED) {
        fail("the loop's wait failed");
    }
}

}  // namespace tarvik::platform
