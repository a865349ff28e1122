#pragma once

// PLACEHOLDER, to be deleted when the Windows keyboard hook, tone and Run-key facilities are merged:
// stand-ins that let the program run meanwhile. Nothing but windows_platform.cpp includes this file.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "platform/beeper.h"
#include "platform/key_event_source.h"
#include "platform/run_at_login.h"

namespace tarvik::platform {

// Placeholder: silent.
class PlaceholderBeeper final : public Beeper {
  public:
    void beep(int /*frequency_hz*/, int /*duration_ms*/) override {}
};

// Placeholder: every operation fails, as the contract allows.
class PlaceholderRunAtLogin final : public RunAtLogin {
  public:
    std::filesystem::path executable_path() override {
        throw std::runtime_error("run at login is not built yet");
    }
    void register_program(std::string_view /*app_name*/,
                          const std::filesystem::path& /*executable*/) override {
        throw std::runtime_error("run at login is not built yet");
    }
    void unregister_program(std::string_view /*app_name*/) override {
        throw std::runtime_error("run at login is not built yet");
    }
};

// Placeholder: the keyboard cannot be read, so a recording ends at once with no result.
inline std::unique_ptr<KeyEventSource> make_placeholder_key_event_source() {
    throw std::runtime_error("the keyboard hook is not built yet");
}

}  // namespace tarvik::platform
