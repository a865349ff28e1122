#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/mute_state.h"
#include "common/settings_record.h"
#include "mute/chord.h"
#include "mute/loop_inputs.h"
#include "mute/loop_push_to_talk.h"
#include "mute/session_presence.h"
#include "platform/capture_endpoints.h"
#include "platform/instance_control.h"

namespace tarvik {

// The values the main window's info line shows, as stored (not lower-cased, no defaults): the four it always
// shows, and the optional settings it adds once they are set.
struct InfoState {
    SettingsRecord hotkey;
    SettingsRecord ptt_mode;
    bool manual_open_mic = false;
    SettingsRecord ptt_hotkey;
    // The optional settings present in the record, by key.
    SettingsRecord optional_settings;

    bool operator==(const InfoState&) const = default;
};

// A hotkey setting as the loop tests it, parsed where the settings are read.
struct LoopHotkey {
    // False for an absent setting and the empty text: such a hotkey is never tested, so it neither fires nor
    // fails.
    bool is_set = false;
    // Nothing where the text does not parse or is not text (only a hand-edited file holds one): its test
    // fails like a key the keyboard does not have, so such a hotkey never fires.
    std::optional<Chord> chord;
};

// What one cycle takes from the settings, read under config_lock. `generation` changes whenever the record
// may have changed, so that a cycle can skip the work that depends on the settings alone.
struct LoopSettings {
    std::uint64_t generation = 0;
    LoopHotkey hotkey;
    LoopHotkey ptt_key;
    bool ptt_enabled = false;
    // The optional hotkeys; a value that is not text reads as none.
    LoopHotkey mute_key;
    LoopHotkey unmute_key;
    LoopHotkey ptm_key;
    LoopPushToTalk::Options ptt_options;
    // The info line's values, as stored.
    SettingsRecord stored_hotkey;
    SettingsRecord stored_ptt_mode;
    SettingsRecord stored_ptt_hotkey;
    SettingsRecord stored_optional;
};

[[nodiscard]] LoopSettings read_loop_settings(const SettingsRecord& config);

// What the loop reaches outside itself: the settings, the sound, the display, the info line and the command
// line. Its devices are its own (LoopInputs). All calls come from the loop's own thread.
class ControlLoopPorts {
  public:
    virtual ~ControlLoopPorts() = default;

    // Brings `settings` up to date: read anew, with another generation, when the record may have changed
    // since the read that gave `settings.generation`; otherwise left as it is.
    virtual void read_settings(LoopSettings& settings) = 0;
    virtual void play_sound_safe(MuteState state) = 0;
    virtual void update_ui_state_safe(MuteState state) = 0;
    virtual void update_info_label_safe() = 0;

    // The command line's verbs posted since the previous call, appended to `verbs` oldest first. Where no
    // command line reaches the loop (a benchmark, a test of the keys alone) there are none.
    virtual void take_commands(std::vector<platform::ControlVerb>& /*verbs*/) {}
    // At the end of a cycle that took verbs: the target state the cycle came to, for those who posted them.
    virtual void commands_applied(MuteState /*state*/) {}
};

// The decision of the control loop: the toggle hotkey inverts the latch at each press, in both modes; in
// push-to-talk mode the push-to-talk key opens the microphones while held (and for the release delay after,
// or as a toggle press when it was a tap: LoopPushToTalk). The mute hotkey's press clears the latch and the
// unmute hotkey's sets it, in both modes; while the push-to-mute key is held the microphones are muted
// whatever the latch and push-to-talk say, and on its release they return to what those say. The mute
// hotkey, like the mute verb, also ends a running release delay: a mute is never delayed. The command line's
// verbs set the same latch: a toggle like a press, a mute clears it, an unmute sets it. Every change of the
// target state is applied to the endpoints, sounded and shown; every cycle then answers what changed on the
// microphones (answer_endpoint_changes). After a resume, an unlock or a connection the target is applied to
// every endpoint again (SessionPresence).
//
// While the session is not in front, the endpoints are another user's: the loop neither applies nor answers
// changes, and a connection applies the target it has come to. Presses (its keyboard hardly sees any) and
// verbs still move the latch, and the change is sounded and shown, so that this session's window, tray and
// the verb's answer say what this copy will apply once its user is back; but nothing reaches the shared
// endpoints, since a copy in the background that muted or opened them would override the user in front, who
// cannot see it (a verb typed there by a script or a remote shell must not open or close the microphones of
// someone else's call).
class ControlLoop {
  public:
    // The hotkeys are tested on `inputs`' keyboard and the target is applied to its endpoints.
    ControlLoop(ControlLoopPorts& ports, LoopInputs& inputs, std::atomic<bool>& manual_open_mic);

    // The start steps: the latch cleared, every endpoint muted (unless the session is not in front), shown,
    // and sounded.
    void start();

    // One cycle, without the wait that follows it. `verify`: the cycle runs on the verify deadline and
    // corrects the held keys from the system's state. True when a key of a current hotkey is held after it.
    bool cycle(bool verify = false);

    MuteState last_target_mute() const { return last_target_; }

    // When the endpoints want a cycle although nothing happened; nothing while they are not this session's.
    std::optional<platform::LoopEvents::Clock::time_point> next_endpoint_retry();

    // When a running push-to-talk release delay ends, for one cycle at that moment.
    std::optional<platform::LoopEvents::Clock::time_point> release_deadline() const {
        return push_to_talk_.release_deadline();
    }

  private:
    // What the cycle's key tests found held.
    struct HeldHotkeys {
        bool toggle = false;
        bool ptt = false;
        bool mute = false;
        bool unmute = false;
        bool ptm = false;
    };
    // The toggle and push-to-talk tests under one shared guard, then each optional hotkey under its own.
    HeldHotkeys test_keys();
    // True when the hotkey is set and held; a failed test counts as not held.
    bool is_held_alone(const LoopHotkey& hotkey);
    // Takes the session's notices: true when every endpoint is to get the target again.
    bool take_session_notices();

    ControlLoopPorts& ports_;
    LoopInputs& inputs_;
    std::atomic<bool>& manual_open_mic_;
    SessionPresence presence_;
    LoopSettings settings_;
    MuteState last_target_ = MuteState::Muted;
    bool last_toggle_pressed_ = false;
    bool last_mute_pressed_ = false;
    bool last_unmute_pressed_ = false;
    LoopPushToTalk push_to_talk_;
    std::optional<InfoState> last_info_state_;
    std::uint64_t last_info_generation_ = 0;
    // When the key test last found a toggle press, and when the system last reported one as a whole.
    std::optional<platform::LoopEvents::Clock::time_point> last_key_press_at_;
    std::optional<platform::LoopEvents::Clock::time_point> last_whole_press_at_;
    // The settings generation whose toggle hotkey the events were last told of.
    std::optional<std::uint64_t> toggle_watch_generation_;
    // Reused from cycle to cycle, so that a cycle without verbs allocates nothing.
    std::vector<platform::ControlVerb> verbs_;
};

// The period of the verify cycles while a hotkey's key is held, and of the polling where key events cannot be
// had.
inline constexpr int CONTROL_LOOP_PERIOD_MS = 20;

// The control-loop thread's body: the start steps, then a cycle whenever something happens, while
// `is_running` holds. A cycle runs at once when a key of a current hotkey goes down or up, when the
// microphones change (an arrival, a microphone opened or muted from outside, the sound server gone or back),
// when a session notice comes and when the loop is woken (a settings save, the end); and every 20 ms while a
// key of a current hotkey is held, on an absolute schedule, checking the system's key state so that a release
// that no event reported is still seen. Once when a push-to-talk release delay ends. While the sound server
// is away, also when the endpoints want to try it again. Never otherwise. Any failure other than a key test's
// ends the loop with an "IO Loop Crash" entry through `log_crash`. `make_devices` runs on this thread, inside
// the failure guard, since the devices belong to the thread; once they exist, and before the first cycle,
// their wake-up is handed to `hand_out_wake_up`, so that a settings save after that wakes the loop and one
// before it is read by the first cycle. When the devices poll in place of key events, one line says so in the
// crash log. Ends quietly in every case, even when the failure cannot be described or logged.
void io_loop(ControlLoopPorts& ports, const std::function<platform::LoopDevices()>& make_devices,
             const std::function<void(std::shared_ptr<platform::LoopWakeUp>)>& hand_out_wake_up,
             std::atomic<bool>& is_running, std::atomic<bool>& manual_open_mic,
             const std::function<void(const std::string&)>& log_crash) noexcept;

}  // namespace tarvik
