#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "platform/loop_events.h"

namespace tarvik::fake {

// What happens to the loop's surroundings at one instant of a fake timeline.
struct FakeLoopHappening {
    enum class Kind {
        KeyDown,
        KeyUp,
        // The key goes up without an event (a lock screen, a grab): only the system's key state knows.
        UnreportedKeyUp,
        // The system reported a press of the toggle hotkey as a whole, its keys unseen (an elevated window).
        WholeTogglePress,
        // The microphones changed.
        EndpointChange,
        // A notice about the session came.
        SessionNotice,
        WakeUp,
    };
    std::chrono::milliseconds at;
    Kind kind;
    PhysicalKey key = PhysicalKey::F1;
    // What changes in the surroundings at that instant: the fake microphones, the settings.
    std::function<void()> change = {};
};

class FakeLoopWakeUp final : public platform::LoopWakeUp {
  public:
    void wake() override { ++wakes; }
    std::atomic<int> wakes{0};
};

// The loop's events on a fake clock that moves only in waits: each wait takes the script's next happening
// before its deadline, or moves the clock to the deadline. Keys held before the start are in `system_held`.
// When the script is done and a wait has no deadline, `on_idle` runs (it stops the loop).
class FakeLoopEvents final : public platform::LoopEvents {
  public:
    using Happening = FakeLoopHappening;
    using Kind = FakeLoopHappening::Kind;

    void watch(const KeySet& keys) override { watched = keys; }
    void watch_toggle(const std::optional<Chord>& chord) override { toggle_watches.push_back(chord); }
    bool take_toggle_press() override { return std::exchange(whole_toggle_press, false); }

    KeySnapshot read(const KeySet& keys, bool verify) override {
        reads.push_back({elapsed(), verify});
        if (unreadable) {
            throw std::runtime_error("the keyboard cannot be read");
        }
        KeySnapshot snapshot;
        for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
            if (!keys.test(index)) {
                continue;
            }
            snapshot.present.set(index);
            const bool system = system_held.test(index);
            if (verify || !watched.test(index)) {
                held_by_events.set(index, system);
            }
            snapshot.held.set(index, held_by_events.test(index) || went_down.test(index));
            went_down.reset(index);
        }
        return snapshot;
    }

    void wait_until(std::optional<Clock::time_point> deadline) override {
        if (refuse_wait) {
            throw std::runtime_error("the wait was refused");
        }
        waits.push_back(
            deadline ? std::optional(std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - start))
                     : std::nullopt);
        while (true) {
            if (script.empty() || (deadline && start + script.front().at > *deadline)) {
                if (deadline) {
                    now_ = std::max(now_, *deadline);
                } else if (on_idle) {
                    on_idle();
                }
                return;
            }
            const Happening next = script.front();
            script.pop_front();
            now_ = std::max(now_, start + next.at);
            if (happen(next)) {
                return;
            }
        }
    }

    Clock::time_point now() override { return now_; }
    std::shared_ptr<platform::LoopWakeUp> wake_up() override { return wake; }

    std::chrono::milliseconds elapsed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - start);
    }

    struct Read {
        std::chrono::milliseconds at;
        bool verify;
    };

    const Clock::time_point start = Clock::time_point() + std::chrono::hours(1);
    std::deque<Happening> script;
    KeySet system_held;
    KeySet watched;
    bool unreadable = false;
    bool refuse_wait = false;
    std::function<void()> on_idle;
    std::vector<Read> reads;
    // Every chord the loop told the events to report as a whole, in order.
    std::vector<std::optional<Chord>> toggle_watches;
    bool whole_toggle_press = false;
    // Each wait's deadline, from the start; nothing for a wait without one.
    std::vector<std::optional<std::chrono::milliseconds>> waits;
    std::shared_ptr<FakeLoopWakeUp> wake = std::make_shared<FakeLoopWakeUp>();

  private:
    // True when the happening ends the wait.
    bool happen(const Happening& happening) {
        if (happening.change) {
            happening.change();
        }
        const auto index = key_index(happening.key);
        switch (happening.kind) {
            case Kind::KeyDown:
                system_held.set(index);
                if (watched.test(index)) {
                    held_by_events.set(index);
                    went_down.set(index);
                    return true;
                }
                return false;
            case Kind::KeyUp:
                system_held.reset(index);
                if (watched.test(index)) {
                    held_by_events.reset(index);
                    return true;
                }
                return false;
            case Kind::UnreportedKeyUp:
                system_held.reset(index);
                return false;
            case Kind::WholeTogglePress:
                whole_toggle_press = true;
                return true;
            case Kind::EndpointChange:
            case Kind::SessionNotice:
            case Kind::WakeUp:
                return true;
        }
        return false;
    }

    Clock::time_point now_ = start;
    KeySet held_by_events;
    KeySet went_down;
};

}  // namespace tarvik::fake
