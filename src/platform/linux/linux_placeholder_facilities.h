#pragma once

// Stand-ins for the facilities that are built separately (the beeper, run-at-login and the key event source),
// so that the program runs until they arrive. This file goes away with them.

#include <filesystem>
#include <memory>
#include <stdexcept>

#include "platform/beeper.h"
#include "platform/key_event_source.h"
#include "platform/run_at_login.h"

namespace tarvik::platform {

class PlaceholderBeeper final : public Beeper {
  public:
    void beep(int /*frequency_hz*/, int /*duration_ms*/) override {}
};

class PlaceholderRunAtLogin final : public RunAtLogin {
  public:
    std::filesystem::path executable_path() override { throw unavailable(); }
    void register_program(std::string_view /*app_name*/,
                          const std::filesystem::path& /*executable*/) override {
        throw unavailable();
    }
    void unregister_program(std::string_view /*app_name*/) override { throw unavailable(); }

  private:
    static std::runtime_error unavailable() {
        return std::runtime_error("run at login is not available yet");
    }
};

class PlaceholderKeyEventSource final : public KeyEventSource {
  public:
    void listen(const std::function<bool(PhysicalKey, bool)>& /*on_event*/) override {
        throw std::runtime_error("key events are not available yet");
    }
};

inline std::unique_ptr<KeyEventSource> make_placeholder_key_event_source() {
    return std::make_unique<PlaceholderKeyEventSource>();
}

}  // namespace tarvik::platform
