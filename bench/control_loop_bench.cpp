// One steady-state cycle of the control loop against fakes: the work the loop does every 20 ms while nothing
// is pressed and nothing changes, without the platform's own calls.
#include <benchmark/benchmark.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "common/constants.h"
#include "mute/control_loop.h"
#include "mute/hotkey_key_test.h"

namespace tarvik {
namespace {

// A keyboard on which every asked key is present and none is held: the cost of asking is the caller's.
class IdleKeyboard final : public platform::KeyboardState {
  public:
    KeySnapshot read(const KeySet& keys) override {
        KeySnapshot snapshot;
        snapshot.present = keys;
        return snapshot;
    }
};

// Microphones to which nothing ever happens: a steady cycle's answer to the changes finds none.
class QuietEndpoints final : public platform::CaptureEndpoints {
  public:
    void apply_mute(MuteState) override {}
    std::vector<platform::EndpointChange> take_changes() override { return {}; }
    void set_mute(const platform::EndpointId&, MuteState) override {}
};

// The application's ports as the program wires them: the settings read under a lock and re-read only when
// their generation moved, hotkeys parsed once, the platform's calls doing nothing.
class SteadyPorts final : public ControlLoopPorts {
  public:
    explicit SteadyPorts(SettingsRecord config) : config_(std::move(config)), key_test_(keyboard_) {}

    const LoopSettings& read_settings() override {
        std::lock_guard lock(config_lock_);
        if (settings_.generation != generation_) {
            settings_ = read_loop_settings(config_);
            settings_.generation = generation_;
            key_test_.forget_parsed();
        }
        return settings_;
    }
    bool is_hotkey_held(const std::string& hotkey) override { return key_test_.is_held(hotkey); }
    void apply_mute(MuteState) override {}
    platform::CaptureEndpoints& endpoints() override { return endpoints_; }
    void play_sound_safe(MuteState) override {}
    void update_ui_state_safe(MuteState) override {}
    void update_info_label_safe() override {}
    LoopInputs& inputs() override { throw std::logic_error("a cycle alone waits for nothing"); }

  private:
    SettingsRecord config_;
    std::uint64_t generation_ = 1;
    std::mutex config_lock_;
    LoopSettings settings_;
    IdleKeyboard keyboard_;
    HotkeyKeyTest key_test_;
    QuietEndpoints endpoints_;
};

void steady_cycle(benchmark::State& state, SettingsRecord config) {
    SteadyPorts ports(std::move(config));
    std::atomic<bool> manual_open_mic{false};
    ControlLoop loop(ports, manual_open_mic);
    loop.start();
    loop.cycle();
    for (auto _ : state) {
        loop.cycle();
    }
}

void BM_SteadyCycleToggle(benchmark::State& state) {
    steady_cycle(state, DEFAULT_CONFIG);
}
BENCHMARK(BM_SteadyCycleToggle);

void BM_SteadyCyclePushToTalk(benchmark::State& state) {
    SettingsRecord config = DEFAULT_CONFIG;
    config["ptt_mode"] = true;
    config["hotkey"] = "ctrl+shift+f1";
    steady_cycle(state, config);
}
BENCHMARK(BM_SteadyCyclePushToTalk);

// The first cycle after a settings change: the record read anew and the hotkeys parsed again.
void BM_CycleAfterSettingsChange(benchmark::State& state) {
    SettingsRecord config = DEFAULT_CONFIG;
    for (auto _ : state) {
        state.PauseTiming();
        SteadyPorts ports(config);
        std::atomic<bool> manual_open_mic{false};
        ControlLoop loop(ports, manual_open_mic);
        state.ResumeTiming();
        loop.cycle();
    }
}
BENCHMARK(BM_CycleAfterSettingsChange);

}  // namespace
}  // namespace tarvik
