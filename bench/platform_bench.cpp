// The Linux platform's share of a cycle and of an apply, against a live display and sound server
// (bench/run.sh runs these inside its private session; without DISPLAY or PULSE_SERVER they are skipped).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "mute/chord.h"
#include "mute/hotkey.h"
#include "platform/linux/audio/capture_endpoints_pulse.h"
#include "platform/linux/keys/keyboard_state_x11.h"

namespace tarvik {
namespace {

bool has(const char* variable, benchmark::State& state) {
    if (std::getenv(variable) != nullptr) return true;
    state.SkipWithError((std::string(variable) + " is not set: run inside a session").c_str());
    return false;
}

// The key-state query of one cycle: the toggle hotkey's keys from the X server.
void BM_X11KeyStateRead(benchmark::State& state) {
    if (!has("DISPLAY", state)) return;
    platform::X11KeyboardState keyboard;
    const KeySet keys = keys_of(*parse_hotkey("f1"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(keyboard.read(keys));
    }
}
BENCHMARK(BM_X11KeyStateRead)->UseRealTime();

// The arrivals check of one cycle (take_changes) while no microphone arrives: it must not talk to the server.
void BM_PulseArrivalsCheckIdle(benchmark::State& state) {
    if (!has("PULSE_SERVER", state)) return;
    platform::PulseCaptureEndpoints endpoints;
    endpoints.apply_mute(MuteState::Muted);
    for (auto _ : state) {
        benchmark::DoNotOptimize(endpoints.take_changes());
    }
}
BENCHMARK(BM_PulseArrivalsCheckIdle)->UseRealTime();

// One apply over every source of the server, waited for until the server confirmed each: the part of the
// reaction time that is ours and the server's. bench/run.sh runs it with 3 and with more microphones.
void BM_PulseApply(benchmark::State& state) {
    if (!has("PULSE_SERVER", state)) return;
    platform::PulseCaptureEndpoints endpoints;
    endpoints.apply_mute(MuteState::Muted);
    bool muted = true;
    for (auto _ : state) {
        muted = !muted;
        endpoints.apply_mute(mute_state_for(muted));
    }
    endpoints.apply_mute(MuteState::Muted);
}
BENCHMARK(BM_PulseApply)->UseRealTime();

}  // namespace
}  // namespace tarvik
