#pragma once

#include <cstdint>
#include <vector>

namespace tarvik::platform {

// A sine of `frequency_hz` lasting `duration_ms` as 16-bit mono samples at `sample_rate`, at half of full
// scale, with a few milliseconds of fade at both ends: a tone that starts or stops at full level clicks.
std::vector<std::int16_t> sine_tone(int frequency_hz, int duration_ms, int sample_rate);

}  // namespace tarvik::platform
