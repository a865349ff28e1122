#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/beeper.h"

namespace tarvik::platform {

// Tones through the PulseAudio server (PipeWire's pulse server serves the same protocol). Each tone is made
// once per frequency and duration and kept in the server's sample cache, so a beep costs one request and
// starts without the latency of a playback stream. The connection is made at the first beep and made again
// when the server has gone away.
class PulseBeeper final : public Beeper {
  public:
    // An empty `server` lets libpulse choose (PULSE_SERVER, the user's socket, ...).
    explicit PulseBeeper(std::string server = {});
    ~PulseBeeper() override;

    PulseBeeper(const PulseBeeper&) = delete;
    PulseBeeper& operator=(const PulseBeeper&) = delete;

    void beep(int frequency_hz, int duration_ms) override;

  private:
    class Connection;

    void start_tone(int frequency_hz, int duration_ms);

    std::string server_;
    std::mutex mutex_;  // guards connection_; held only while the tone is started, not while it sounds
    std::unique_ptr<Connection> connection_;
};

}  // namespace tarvik::platform
