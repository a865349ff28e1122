#include "mute/control_loop.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/ascii_text.h"
#include "common/failure_description.h"
#include "common/settings_keys.h"
#include "mute/endpoint_changes.h"

namespace tarvik {
namespace {

std::optional<std::string> lower_cased_hotkey(const SettingsRecord& config, const char* key) {
    const auto found = config.find(key);
    if (found == config.end()) {
        return std::string();
    }
    if (!found->is_string()) {
        return std::nullopt;
    }
    return lower_ascii(found->get<std::string>());
}

SettingsRecord stored_value(const SettingsRecord& config, const char* key) {
    const auto found = config.find(key);
    return found == config.end() ? SettingsRecord() : *found;
}

// Nothing may escape the loop's thread: an exception leaving a thread's function ends the whole process. So
// when the full entry cannot be made (describing the failure allocates), a fixed one is tried, and when the
// log itself fails the thread ends without an entry.
void report_loop_failure(const std::exception_ptr& failure,
                         const std::function<void(const std::string&)>& log_crash) noexcept {
    try {
        const auto description = describe_failure(failure);
        log_crash("IO Loop Crash: " + description.message + "\n" +
                  format_trace(description, "in the control loop (io_loop)"));
        return;
    } catch (...) {
    }
    try {
        log_crash("IO Loop Crash: the failure could not be described\n");
    } catch (...) {
    }
}

using TimePoint = platform::LoopEvents::Clock::time_point;

// The verify cycles while a hotkey's key is held: one period apart on an absolute schedule that starts at the
// first cycle that finds a key held, so that the cycles that events bring in between do not push it back.
class VerifySchedule {
  public:
    // The next verify deadline after a cycle that ended at `now`; nothing when no key is held.
    std::optional<TimePoint> next(bool key_held, TimePoint now) {
        if (!key_held) {
            deadline_.reset();
        } else if (!deadline_) {
            deadline_ = now + PERIOD;
        } else if (*deadline_ <= now) {
            *deadline_ += PERIOD;
            if (*deadline_ <= now) {
                deadline_ = now + PERIOD;  // after an overrun, no burst of cycles to catch up
            }
        }
        return deadline_;
    }

  private:
    static constexpr std::chrono::milliseconds PERIOD{CONTROL_LOOP_PERIOD_MS};
    std::optional<TimePoint> deadline_;
};

std::optional<TimePoint> earliest(std::optional<TimePoint> first, std::optional<TimePoint> second) {
    if (!first || !second) {
        return first ? first : second;
    }
    return std::min(*first, *second);
}

}  // namespace

LoopSettings read_loop_settings(const SettingsRecord& config) {
    LoopSettings settings;
    settings.hotkey = lower_cased_hotkey(config, settings_keys::HOTKEY);
    settings.ptt_key = lower_cased_hotkey(config, settings_keys::PTT_HOTKEY);
    settings.ptt_enabled = is_on(config, settings_keys::PTT_MODE);
    settings.stored_hotkey = stored_value(config, settings_keys::HOTKEY);
    settings.stored_ptt_mode = stored_value(config, settings_keys::PTT_MODE);
    settings.stored_ptt_hotkey = stored_value(config, settings_keys::PTT_HOTKEY);
    return settings;
}

ControlLoop::ControlLoop(ControlLoopPorts& ports, std::atomic<bool>& manual_open_mic)
    : ports_(ports), manual_open_mic_(manual_open_mic) {}

void ControlLoop::start() {
    manual_open_mic_ = false;
    last_target_ = MuteState::Muted;
    last_info_state_.reset();
    ports_.apply_mute(MuteState::Muted);
    ports_.update_ui_state_safe(MuteState::Muted);
    ports_.play_sound_safe(MuteState::Muted);
    last_toggle_pressed_ = false;
}

void ControlLoop::cycle() {
    const LoopSettings& settings = ports_.read_settings();

    bool toggle_pressed = false;
    bool ptt_pressed = false;
    // One guard for both tests: a failure ends it at once, so a toggle hotkey that cannot be resolved also
    // keeps the push-to-talk key from being tested. A hotkey that is not text fails like an unknown key.
    const auto test = [this](const std::optional<std::string>& hotkey) {
        if (!hotkey) {
            throw std::invalid_argument("hotkey is not text");
        }
        return ports_.is_hotkey_held(*hotkey);
    };
    try {
        if ((!settings.hotkey || !settings.hotkey->empty()) && test(settings.hotkey)) {
            toggle_pressed = true;
        }
        if (settings.ptt_enabled && (!settings.ptt_key || !settings.ptt_key->empty()) &&
            test(settings.ptt_key)) {
            ptt_pressed = true;
        }
    } catch (...) {
        // A failed key test counts as a release; it is not logged.
    }

    if (toggle_pressed && !last_toggle_pressed_) {
        manual_open_mic_ = !manual_open_mic_;
    }
    last_toggle_pressed_ = toggle_pressed;

    verbs_.clear();
    ports_.take_commands(verbs_);
    for (const platform::ControlVerb verb : verbs_) {
        switch (verb) {
            case platform::ControlVerb::Toggle:
                manual_open_mic_ = !manual_open_mic_;
                break;
            case platform::ControlVerb::Mute:
                manual_open_mic_ = false;
                break;
            case platform::ControlVerb::Unmute:
                manual_open_mic_ = true;
                break;
            case platform::ControlVerb::Query:
                break;
        }
    }

    const bool should_be_open = manual_open_mic_ || (settings.ptt_enabled && ptt_pressed);
    const MuteState target = should_be_open ? MuteState::Open : MuteState::Muted;
    if (target != last_target_) {
        ports_.apply_mute(target);
        ports_.play_sound_safe(target);
        ports_.update_ui_state_safe(target);
        last_target_ = target;
    }
    answer_endpoint_changes(ports_.endpoints(), last_target_);

    // The stored values are compared only when the settings may have changed: they can be long.
    const bool manual_open_mic = manual_open_mic_.load();
    if (!last_info_state_ || settings.generation != last_info_generation_ ||
        manual_open_mic != last_info_state_->manual_open_mic) {
        InfoState current_info_state{settings.stored_hotkey, settings.stored_ptt_mode, manual_open_mic,
                                     settings.stored_ptt_hotkey};
        if (current_info_state != last_info_state_) {
            ports_.update_info_label_safe();
            last_info_state_ = std::move(current_info_state);
        }
        last_info_generation_ = settings.generation;
    }

    if (!verbs_.empty()) {
        ports_.commands_applied(last_target_);
    }
}

void io_loop(const std::function<std::unique_ptr<ControlLoopPorts>()>& make_ports,
             std::atomic<bool>& is_running, std::atomic<bool>& manual_open_mic,
             const std::function<void(const std::string&)>& log_crash) noexcept {
    try {
        const auto ports = make_ports();
        LoopInputs& inputs = ports->inputs();
        if (!inputs.polling_reason().empty()) {
            log_crash("Key events unavailable, the control loop polls the keyboard every " +
                      std::to_string(CONTROL_LOOP_PERIOD_MS) + " ms: " + inputs.polling_reason() + "\n");
        }
        ControlLoop loop(*ports, manual_open_mic);
        loop.start();
        VerifySchedule verify_schedule;
        bool verify = false;
        while (is_running) {
            inputs.begin_cycle(verify);
            loop.cycle();
            const bool key_held = inputs.end_cycle();
            platform::LoopEvents& events = inputs.events();
            const auto verify_at = verify_schedule.next(key_held, events.now());
            events.wait_until(earliest(verify_at, inputs.endpoints().next_retry()));
            verify = verify_at && events.now() >= *verify_at;
        }
    } catch (...) {
        report_loop_failure(std::current_exception(), log_crash);
    }
}

}  // namespace tarvik
