#include "platform/linux/audio/sine_tone.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace tarvik::platform {
namespace {

constexpr double AMPLITUDE = 0.5;  // of full scale: clearly audible, far from clipping
constexpr double FADE_SECONDS = 0.005;

}  // namespace

std::vector<std::int16_t> sine_tone(int frequency_hz, int duration_ms, int sample_rate) {
    const auto count = static_cast<std::size_t>(std::int64_t{sample_rate} * duration_ms / 1000);
    const std::size_t fade = std::min(static_cast<std::size_t>(sample_rate * FADE_SECONDS), count / 2);
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        double level = AMPLITUDE;
        const std::size_t from_edge = std::min(i, count - 1 - i);
        if (from_edge < fade) {
            // A raised-cosine ramp: its slope is zero at both of its ends.
            level *= 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(from_edge) /
                                          static_cast<double>(fade));
        }
        const double phase = 2.0 * std::numbers::pi * frequency_hz * static_cast<double>(i) / sample_rate;
        samples[i] = static_cast<std::int16_t>(std::lround(level * 32767.0 * std::sin(phase)));
    }
    return samples;
}

}  // namespace tarvik::platform
