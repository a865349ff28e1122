#include "tone_watch.h"

#include <pulse/simple.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace tarvik::bench {
namespace {

constexpr std::uint32_t RATE = 44100;
// 2 ms chunks: the date of a sound is known to within one chunk.
constexpr std::size_t CHUNK_SAMPLES = 88;
// The fake speaker is digital silence between tones; anything above this is a tone.
constexpr int LOUD = 300;
// A tone's start needs this much silence before it, so the waves inside one tone do not count as starts.
constexpr auto SILENCE_BEFORE = std::chrono::milliseconds(40);

}  // namespace

ToneWatch::ToneWatch(const std::string& monitor_source) {
    const pa_sample_spec format{PA_SAMPLE_S16LE, RATE, 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = CHUNK_SAMPLES * sizeof(std::int16_t);
    int error = 0;
    stream_ = pa_simple_new(nullptr, "tarvik-probe", PA_STREAM_RECORD, monitor_source.c_str(), "tone watch",
                            &format, nullptr, &attributes, &error);
    if (stream_ == nullptr) throw std::runtime_error("cannot record " + monitor_source);
    thread_ = std::thread([this] { listen(); });
}

ToneWatch::~ToneWatch() {
    running_ = false;
    thread_.join();
    pa_simple_free(stream_);
}

void ToneWatch::listen() {
    std::array<std::int16_t, CHUNK_SAMPLES> chunk{};
    Clock::time_point last_loud{};
    while (running_) {
        int error = 0;
        if (pa_simple_read(stream_, chunk.data(), sizeof(chunk), &error) < 0) return;
        const auto arrived = Clock::now();
        const auto latency = std::chrono::microseconds(pa_simple_get_latency(stream_, &error));
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            if (std::abs(chunk[i]) < LOUD) continue;
            const auto samples_after = static_cast<long>(chunk.size() - i);
            const auto at = arrived - latency - std::chrono::microseconds(samples_after * 1000000L / RATE);
            if (at - last_loud > SILENCE_BEFORE) {
                std::lock_guard lock(mutex_);
                onsets_.push_back(at);
            }
            last_loud = at;
        }
    }
}

std::optional<Clock::time_point> ToneWatch::first_onset_after(Clock::time_point since) {
    std::lock_guard lock(mutex_);
    for (const auto onset : onsets_) {
        if (onset >= since) return onset;
    }
    return std::nullopt;
}

}  // namespace tarvik::bench
