#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/beeper.h"
#include "platform/instance_guard.h"
#include "platform/key_event_source.h"
#include "platform/run_at_login.h"

namespace tarvik::fake {

class FakeInstanceGuard final : public platform::InstanceGuard {
  public:
    [[nodiscard]] platform::InstanceClaim claim(const std::string& /*app_name*/) override { return result; }
    platform::InstanceClaim result = platform::InstanceClaim::First;
};

class FakeBeeper final : public platform::Beeper {
  public:
    void beep(int frequency_hz, int duration_ms) override {
        std::lock_guard lock(mutex);
        beeps.emplace_back(frequency_hz, duration_ms);
    }
    std::mutex mutex;
    std::vector<std::pair<int, int>> beeps;
};

// Remembers the one entry it holds, as the registry's Run value or an autostart file would.
class FakeRunAtLogin final : public platform::RunAtLogin {
  public:
    std::filesystem::path executable_path() override { return executable; }
    std::optional<std::string> unfit_for_login(const std::filesystem::path& path) override {
        examined.push_back(path);
        return unfit;
    }
    void register_program(std::string_view app_name, const std::filesystem::path& path) override {
        calls.push_back("register " + std::string(app_name) + " " + path.string());
        if (refuse) {
            throw std::runtime_error("access denied");
        }
        entry = path;
    }
    void unregister_program(std::string_view app_name) override {
        calls.push_back("unregister " + std::string(app_name));
        if (refuse) {
            throw std::runtime_error("access denied");
        }
        entry.clear();
    }

    std::filesystem::path executable = "/opt/Tarvik Test/tarvik";
    std::filesystem::path entry;
    std::vector<std::string> calls;
    bool refuse = false;
    std::optional<std::string> unfit;
    std::vector<std::filesystem::path> examined;
};

// Plays back a script of key events.
class FakeKeyEventSource final : public platform::KeyEventSource {
  public:
    explicit FakeKeyEventSource(std::vector<std::pair<PhysicalKey, bool>> script)
        : script_(std::move(script)) {}
    void listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) override {
        for (const auto& [key, is_down] : script_) {
            if (stopped || on_event(key, is_down)) {
                return;
            }
        }
    }
    void stop() override { stopped = true; }

    std::atomic<bool> stopped{false};

  private:
    std::vector<std::pair<PhysicalKey, bool>> script_;
};

}  // namespace tarvik::fake
