#include "mute/control_loop.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "common/failure_description.h"
#include "common/optional_settings.h"
#include "common/settings_keys.h"
#include "mute/endpoint_changes.h"
#include "mute/hotkey.h"

namespace tarvik {
namespace {

// The grammar matches names case-insensitively, so a hotkey stored in upper case parses as its lower case.
LoopHotkey parsed_hotkey(const SettingsRecord& config, const char* key) {
    const auto found = config.find(key);
    if (found == config.end()) {
        return {};
    }
    if (!found->is_string()) {
        return {.is_set = true, .chord = std::nullopt};
    }
    const auto& text = found->get_ref<const std::string&>();
    if (text.empty()) {
        return {};
    }
    return {.is_set = true, .chord = parse_hotkey(text)};
}

// An optional hotkey: one that is not text reads as none, so it neither fires nor fails.
LoopHotkey parsed_optional_hotkey(const SettingsRecord& config, const char* key) {
    const std::string text = optional_hotkey(config, key);
    if (text.empty()) {
        return {};
    }
    return {.is_set = true, .chord = parse_hotkey(text)};
}

constexpr const char* OPTIONAL_KEYS[] = {settings_keys::MUTE_HOTKEY, settings_keys::UNMUTE_HOTKEY,
                                         settings_keys::PTM_HOTKEY, settings_keys::PTT_RELEASE_DELAY_MS,
                                         settings_keys::PTT_TAP_TOGGLES};

SettingsRecord stored_optional_values(const SettingsRecord& config) {
    SettingsRecord values = SettingsRecord::object();
    for (const char* key : OPTIONAL_KEYS) {
        if (const auto found = config.find(key); found != config.end()) {
            values[key] = *found;
        }
    }
    return values;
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

// How far apart the key test's press and the system's whole press of the same press may come.
constexpr std::chrono::milliseconds SAME_PRESS{250};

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
    settings.hotkey = parsed_hotkey(config, settings_keys::HOTKEY);
    settings.ptt_key = parsed_hotkey(config, settings_keys::PTT_HOTKEY);
    settings.ptt_enabled = is_on(config, settings_keys::PTT_MODE);
    settings.mute_key = parsed_optional_hotkey(config, settings_keys::MUTE_HOTKEY);
    settings.unmute_key = parsed_optional_hotkey(config, settings_keys::UNMUTE_HOTKEY);
    settings.ptm_key = parsed_optional_hotkey(config, settings_keys::PTM_HOTKEY);
    settings.ptt_options = {.release_delay = ptt_release_delay(config),
                            .tap_toggles = ptt_tap_toggles(config)};
    settings.stored_hotkey = stored_value(config, settings_keys::HOTKEY);
    settings.stored_ptt_mode = stored_value(config, settings_keys::PTT_MODE);
    settings.stored_ptt_hotkey = stored_value(config, settings_keys::PTT_HOTKEY);
    settings.stored_optional = stored_optional_values(config);
    return settings;
}

ControlLoop::ControlLoop(ControlLoopPorts& ports, LoopInputs& inputs, std::atomic<bool>& manual_open_mic)
    : ports_(ports),
      inputs_(inputs),
      manual_open_mic_(manual_open_mic),
      presence_(inputs.session() == nullptr || inputs.session()->is_connected()) {}

void ControlLoop::start() {
    manual_open_mic_ = false;
    last_target_ = MuteState::Muted;
    last_info_state_.reset();
    if (presence_.sets_endpoints()) {
        inputs_.endpoints().apply_mute(MuteState::Muted);
    }
    ports_.update_ui_state_safe(MuteState::Muted);
    ports_.play_sound_safe(MuteState::Muted);
    last_toggle_pressed_ = false;
    last_mute_pressed_ = false;
    last_unmute_pressed_ = false;
    push_to_talk_.reset();
}

ControlLoop::HeldHotkeys ControlLoop::test_keys() {
    HeldHotkeys held;
    // One guard for both tests: a failure ends it at once, so a toggle hotkey that cannot be resolved also
    // keeps the push-to-talk key from being tested. A hotkey that does not parse, or is not text, fails like
    // a key the keyboard does not have.
    try {
        if (settings_.hotkey.is_set) {
            if (!settings_.hotkey.chord) {
                return held;
            }
            held.toggle = inputs_.is_held(*settings_.hotkey.chord);
        }
        if (settings_.ptt_enabled && settings_.ptt_key.is_set) {
            if (!settings_.ptt_key.chord) {
                return held;
            }
            held.ptt = inputs_.is_held(*settings_.ptt_key.chord);
        }
    } catch (...) {
        // A failed key test counts as a release; it is not logged.
    }
    // The optional hotkeys came later: one that cannot be resolved must not take the others with it.
    held.mute = is_held_alone(settings_.mute_key);
    held.unmute = is_held_alone(settings_.unmute_key);
    held.ptm = is_held_alone(settings_.ptm_key);
    return held;
}

bool ControlLoop::is_held_alone(const LoopHotkey& hotkey) {
    if (!hotkey.is_set || !hotkey.chord) {
        return false;
    }
    try {
        return inputs_.is_held(*hotkey.chord);
    } catch (...) {
        return false;  // like the toggle's: a release, not logged
    }
}

bool ControlLoop::take_session_notices() {
    platform::SessionNotices* session = inputs_.session();
    if (session == nullptr) {
        return false;
    }
    bool apply_again = false;
    for (const platform::SessionNotice notice : session->take_notices()) {
        apply_again = presence_.apply_again_after(notice) || apply_again;
    }
    // A connection and a disconnection in one take leave the endpoints to whoever is in front now.
    return apply_again && presence_.sets_endpoints();
}

std::optional<platform::LoopEvents::Clock::time_point> ControlLoop::next_endpoint_retry() {
    if (!presence_.sets_endpoints()) {
        return std::nullopt;
    }
    return inputs_.endpoints().next_retry();
}

bool ControlLoop::cycle(bool verify) {
    ports_.read_settings(settings_);
    const LoopSettings& settings = settings_;
    if (settings.generation != toggle_watch_generation_) {
        inputs_.events().watch_toggle(settings.hotkey.chord);
        toggle_watch_generation_ = settings.generation;
    }
    const bool apply_again = take_session_notices();

    inputs_.begin_cycle(verify);
    const HeldHotkeys held = test_keys();
    // A press that the system reported as a whole, where the key test cannot see the keys (it has no
    // release), inverts the latch like a press the key test found. Where both ways saw the press (the moment
    // the window in front changes), their two reports come within a few milliseconds of each other in
    // either order: they make one press.
    const bool whole_press = inputs_.events().take_toggle_press();
    const bool key_press = held.toggle && !last_toggle_pressed_;
    if (key_press || whole_press) {
        const auto now = inputs_.events().now();
        const auto recent = [now](const std::optional<TimePoint>& at) {
            return at && now - *at < SAME_PRESS;
        };
        const bool seen_already = key_press != whole_press &&
                                  (key_press ? recent(last_whole_press_at_) : recent(last_key_press_at_));
        if (!seen_already) {
            manual_open_mic_ = !manual_open_mic_;
        }
        if (key_press) {
            last_key_press_at_ = now;
        }
        if (whole_press) {
            last_whole_press_at_ = now;
        }
    }
    last_toggle_pressed_ = held.toggle;

    bool ptt_open = false;
    if (settings.ptt_enabled) {
        const LoopPushToTalk::Outcome outcome =
            push_to_talk_.cycle(held.ptt, inputs_.events().now(), settings.ptt_options);
        ptt_open = outcome.open;
        // Where the push-to-talk key is the toggle hotkey too, its press has inverted the latch already.
        if (outcome.tap && settings.ptt_key.chord != settings.hotkey.chord) {
            manual_open_mic_ = !manual_open_mic_;
        }
    } else {
        push_to_talk_.reset();  // out of the mode, nothing of a press or a delay carries over
    }

    // The unmute hotkey first: given the same key as the mute hotkey, the microphones end muted.
    if (held.unmute && !last_unmute_pressed_) {
        manual_open_mic_ = true;
    }
    last_unmute_pressed_ = held.unmute;
    const auto mute_now = [&] {
        manual_open_mic_ = false;
        push_to_talk_.end_release_delay();
        ptt_open = settings.ptt_enabled && held.ptt;
    };
    if (held.mute && !last_mute_pressed_) {
        mute_now();
    }
    last_mute_pressed_ = held.mute;

    verbs_.clear();
    ports_.take_commands(verbs_);
    for (const platform::ControlVerb verb : verbs_) {
        switch (verb) {
            case platform::ControlVerb::Toggle:
                manual_open_mic_ = !manual_open_mic_;
                break;
            case platform::ControlVerb::Mute:
                mute_now();
                break;
            case platform::ControlVerb::Unmute:
                manual_open_mic_ = true;
                break;
            case platform::ControlVerb::Query:
            case platform::ControlVerb::ShowWindow:
                break;
        }
    }

    const bool should_be_open = !held.ptm && (manual_open_mic_ || ptt_open);
    const MuteState target = should_be_open ? MuteState::Open : MuteState::Muted;
    const bool changed = target != last_target_;
    if ((changed || apply_again) && presence_.sets_endpoints()) {
        inputs_.endpoints().apply_mute(target);
    }
    if (changed) {
        ports_.play_sound_safe(target);
        ports_.update_ui_state_safe(target);
        last_target_ = target;
    }
    // In the background the changes stay with the endpoints, unread: after the connection the target is
    // applied to all of them anyway, and an adapter's own upkeep (setting every endpoint again after its
    // service came back) must not reach them either.
    if (presence_.sets_endpoints()) {
        answer_endpoint_changes(inputs_.endpoints(), last_target_);
    }

    // The stored values are compared only when the settings may have changed: they can be long.
    const bool manual_open_mic = manual_open_mic_.load();
    if (!last_info_state_ || settings.generation != last_info_generation_ ||
        manual_open_mic != last_info_state_->manual_open_mic) {
        InfoState current_info_state{settings.stored_hotkey, settings.stored_ptt_mode, manual_open_mic,
                                     settings.stored_ptt_hotkey, settings.stored_optional};
        if (current_info_state != last_info_state_) {
            ports_.update_info_label_safe();
            last_info_state_ = std::move(current_info_state);
        }
        last_info_generation_ = settings.generation;
    }

    if (!verbs_.empty()) {
        ports_.commands_applied(last_target_);
    }
    return inputs_.end_cycle();
}

void io_loop(ControlLoopPorts& ports, const std::function<platform::LoopDevices()>& make_devices,
             const std::function<void(std::shared_ptr<platform::LoopWakeUp>)>& hand_out_wake_up,
             std::atomic<bool>& is_running, std::atomic<bool>& manual_open_mic,
             const std::function<void(const std::string&)>& log_crash) noexcept {
    try {
        LoopInputs inputs(make_devices());
        hand_out_wake_up(inputs.events().wake_up());
        if (!inputs.polling_reason().empty()) {
            log_crash("Key events unavailable, the control loop polls the keyboard every " +
                      std::to_string(CONTROL_LOOP_PERIOD_MS) + " ms: " + inputs.polling_reason() + "\n");
        }
        ControlLoop loop(ports, inputs, manual_open_mic);
        loop.start();
        VerifySchedule verify_schedule;
        bool verify = false;
        while (is_running) {
            const bool key_held = loop.cycle(verify);
            platform::LoopEvents& events = inputs.events();
            const auto verify_at = verify_schedule.next(key_held, events.now());
            events.wait_until(
                earliest(earliest(verify_at, loop.next_endpoint_retry()), loop.release_deadline()));
            verify = verify_at && events.now() >= *verify_at;
        }
    } catch (...) {
        report_loop_failure(std::current_exception(), log_crash);
    }
}

}  // namespace tarvik
