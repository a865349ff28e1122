#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/settings_record.h"
#include "platform/loop_timer.h"

namespace tarvik {

// The four values the main window's info line shows, as stored (not lower-cased, no defaults).
struct InfoState {
    SettingsRecord hotkey;
    SettingsRecord ptt_mode;
    bool manual_open_mic = false;
    SettingsRecord ptt_hotkey;

    bool operator==(const InfoState&) const = default;
};

// What one cycle takes from the settings, read under config_lock. `generation` changes whenever the record
// may have changed, so that a cycle can skip the work that depends on the settings alone.
struct LoopSettings {
    std::uint64_t generation = 0;
    // Lower-cased; the empty text when the key is absent; nothing when the stored value is not text (only a
    // hand-edited file holds one): such a hotkey never fires.
    std::optional<std::string> hotkey;
    std::optional<std::string> ptt_key;
    bool ptt_enabled = false;
    SettingsRecord stored_hotkey;
    SettingsRecord stored_ptt_mode;
    SettingsRecord stored_ptt_hotkey;
};

LoopSettings read_loop_settings(const SettingsRecord& config);

// Everything the loop reaches outside itself. All calls come from the loop's own thread.
class ControlLoopPorts {
  public:
    virtual ~ControlLoopPorts() = default;

    // Valid until the next call.
    virtual const LoopSettings& read_settings() = 0;
    // True when every key of the hotkey string is held now; throws when the string cannot be resolved. The
    // string is one of the current settings' own.
    virtual bool is_hotkey_held(const std::string& hotkey) = 0;
    virtual void apply_mute(bool is_muted) = 0;
    virtual void apply_mute_to_arrivals(bool is_muted) = 0;
    virtual void play_sound_safe(bool is_muted) = 0;
    virtual void update_ui_state_safe(bool is_muted) = 0;
    virtual void update_info_label_safe() = 0;
};

// The decision of the control loop: the toggle hotkey inverts the latch at each press, in both modes; in
// push-to-talk mode the push-to-talk key opens the microphones while held. Every change of the target state
// is applied to the endpoints, sounded and shown.
class ControlLoop {
  public:
    ControlLoop(ControlLoopPorts& ports, std::atomic<bool>& manual_open_mic);

    // The start steps: the latch cleared, every endpoint muted, shown, and sounded.
    void start();

    // One cycle, without the sleep that follows it.
    void cycle();

    bool last_target_mute() const { return last_target_mute_; }

  private:
    ControlLoopPorts& ports_;
    std::atomic<bool>& manual_open_mic_;
    bool last_target_mute_ = true;
    bool last_toggle_pressed_ = false;
    std::optional<InfoState> last_info_state_;
    std::uint64_t last_info_generation_ = 0;
};

inline constexpr int CONTROL_LOOP_PERIOD_MS = 20;

using MakeLoopTimer = std::function<std::unique_ptr<platform::LoopTimer>(std::chrono::nanoseconds period)>;

// The control-loop thread's body: the start steps, then a cycle every 20 ms while `is_running` holds. Any
// failure other than a key test's ends the loop with an "IO Loop Crash" entry through `log_crash`.
// `make_ports` and `make_loop_timer` run on this thread, inside the failure guard, since the endpoints and
// the timer belong to the thread. The cycles keep to the timer's schedule, which starts after the start
// steps, so a cycle's own time does not lengthen the period. Ends quietly in every case, even when the
// failure cannot be described or logged.
void io_loop(const std::function<std::unique_ptr<ControlLoopPorts>()>& make_ports,
             std::atomic<bool>& is_running, std::atomic<bool>& manual_open_mic,
             const std::function<void(const std::string&)>& log_crash,
             const MakeLoopTimer& make_loop_timer) noexcept;

}  // namespace tarvik
