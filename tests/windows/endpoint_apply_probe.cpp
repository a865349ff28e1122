// Measures what one apply costs on a machine with many capture endpoints (virtual devices, docks, headsets):
// the calls into Core Audio it makes and its time, against the fake Core Audio of the tests, so that the
// figures do not depend on the audio stack of the machine it runs on. On Windows each activation and each
// notification registration is a call into the audio service; the fake's are free, so its times show only
// the program's own share. Prints one line per figure; not a test.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "fake_core_audio.h"
#include "platform/windows/audio/capture_endpoints_core_audio.h"

namespace {

using Clock = std::chrono::steady_clock;
using tarvik::MuteState;
using tarvik::platform::ComPtr;
using tarvik::platform::WindowsCaptureEndpoints;
using tarvik::platform::fakes::FakeEnumerator;

constexpr int ENDPOINTS = 32;
constexpr int APPLIES = 2000;

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct Calls {
    int activations = 0;
    int registrations = 0;
};

Calls count_calls(const FakeEnumerator& system) {
    Calls calls;
    for (const auto& device : system.devices()) {
        calls.activations += device->activations;
        for (const auto& volume : device->volumes()) {
            calls.registrations += volume->registrations;
        }
    }
    return calls;
}

}  // namespace

int main() {
    FakeEnumerator system;
    for (int index = 0; index < ENDPOINTS; ++index) {
        system.add_device({.id = L"{0.0.1.00000000}.mic" + std::to_wstring(index)});
    }
    system.default_capture_id = system.devices().front()->setup().id;
    {
        WindowsCaptureEndpoints endpoints([&] { return ComPtr<IMMDeviceEnumerator>::share(&system); });
        endpoints.apply_mute(MuteState::Muted);  // the start's mute
        const Calls at_start = count_calls(system);
        const std::size_t sets_at_start = system.mute_log.size();

        std::vector<double> apply_us;
        apply_us.reserve(APPLIES);
        for (int index = 0; index < APPLIES; ++index) {
            const MuteState state = index % 2 == 0 ? MuteState::Open : MuteState::Muted;
            const auto began = Clock::now();
            endpoints.apply_mute(state);
            apply_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - began).count());
        }
        const Calls after = count_calls(system);
        std::printf("%d endpoints + the default, %d applies after the start's\n", ENDPOINTS, APPLIES);
        std::printf("start's apply:  %d activations, %d notification registrations, %zu SetMute calls\n",
                    at_start.activations, at_start.registrations, sets_at_start);
        std::printf("per apply:      %.1f activations, %.1f notification registrations, %.1f SetMute calls\n",
                    static_cast<double>(after.activations - at_start.activations) / APPLIES,
                    static_cast<double>(after.registrations - at_start.registrations) / APPLIES,
                    static_cast<double>(system.mute_log.size() - sets_at_start) / APPLIES);
        std::printf("apply time:     p50 %.1f us, p99 %.1f us, max %.1f us\n", percentile(apply_us, 0.5),
                    percentile(apply_us, 0.99), percentile(apply_us, 1.0));
    }
    return 0;
}
