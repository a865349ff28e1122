// One steady-state cycle of the control loop against fakes: the work the loop does every 20 ms while nothing
// is pressed and nothing changes, without the platform's own calls.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "common/constants.h"
#include "mute/control_loop.h"
#include "mute/loop_inputs.h"

namespace tarvik {
namespace {

// Key events on which every asked key is present and none is held: the cost of asking is the caller's.
class IdleLoopEvents final : public platform::LoopEvents {
  public:
    void watch(const KeySet&) override {}
    KeySnapshot read(const KeySet& keys, bool) override {
        KeySnapshot snapshot;
        snapshot.present = keys;
        return snapshot;
    }
    void wait_until(std::optional<Clock::time_point>) override {
        throw std::logic_error("a cycle alone waits for nothing");
    }
    std::shared_ptr<platform::LoopWakeUp> wake_up() override { return nullptr; }
};

// Microphones to which nothing ever happens: a steady cycle's answer to the changes finds none.
class IdleEndpoints final : public platform::CaptureEndpoints {
  public:
    void apply_mute(MuteState) override {}
    std::vector<platform::EndpointChange> take_changes() override { return {}; }
    void set_mute(const platform::EndpointId&, MuteState) override {}
};

platform::LoopDevices idle_devices() {
    return {std::make_unique<IdleEndpoints>(), std::make_unique<IdleLoopEvents>(), {}};
}

// The application's ports as the program wires them: the settings read under a lock and re-read (and their
// hotkeys parsed) only when their generation moved, the platform's calls doing nothing.
class SteadyPorts final : public ControlLoopPorts {
  public:
    explicit SteadyPorts(SettingsRecord config) : config_(std::move(config)) {}

    void read_settings(LoopSettings& settings) override {
        std::lock_guard lock(config_lock_);
        if (settings.generation != generation_) {
            settings = read_loop_settings(config_);
            settings.generation = generation_;
        }
    }
    void play_sound_safe(MuteState) override {}
    void update_ui_state_safe(MuteState) override {}
    void update_info_label_safe() override {}

  private:
    SettingsRecord config_;
    std::uint64_t generation_ = 1;
    std::mutex config_lock_;
};

void steady_cycle(benchmark::State& state, SettingsRecord config) {
    SteadyPorts ports(std::move(config));
    LoopInputs inputs(idle_devices());
    std::atomic<bool> manual_open_mic{false};
    ControlLoop loop(ports, inputs, manual_open_mic);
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
        LoopInputs inputs(idle_devices());
        std::atomic<bool> manual_open_mic{false};
        ControlLoop loop(ports, inputs, manual_open_mic);
        state.ResumeTiming();
        loop.cycle();
    }
}
BENCHMARK(BM_CycleAfterSettingsChange);

}  // namespace
}  // namespace tarvik
