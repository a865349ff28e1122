#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/process_control.h"
#include "platform/beeper.h"
#include "platform/instance_guard.h"
#include "platform/key_event_source.h"
#include "platform/run_at_login.h"

namespace tarvik::fake {

class FakeInstanceGuard final : public platform::InstanceGuard {
  public:
    platform::InstanceClaim claim(const std::string& /*app_name*/) override { return result; }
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
};

// Plays back a script of key events.
class FakeKeyEventSource final : public platform::KeyEventSource {
  public:
    explicit FakeKeyEventSource(std::vector<std::pair<PhysicalKey, bool>> script)
        : script_(std::move(script)) {}
    void listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) override {
        for (const auto& [key, is_down] : script_) {
            if (on_event(key, is_down)) {
                return;
            }
        }
    }

  private:
    std::vector<std::pair<PhysicalKey, bool>> script_;
};

// Threads are queued for the test to run when it likes; ending the process throws, so the test goes on.
class FakeProcessControl final : public ProcessControl {
  public:
    struct Ended {
        int exit_code;
    };

    // The step set by before_end() runs first, as the real one does; each end counts as its own here.
    void end_process(int exit_code) override {
        std::function<void()> step;
        {
            std::lock_guard lock(mutex);
            step = before_end_step;
        }
        if (step) {
            step();
        }
        throw Ended{exit_code};
    }
    void before_end(std::function<void()> step) override {
        std::lock_guard lock(mutex);
        before_end_step = std::move(step);
    }
    void start_background_thread(std::function<void()> body) override {
        std::lock_guard lock(mutex);
        threads.push_back(std::move(body));
    }
    void start_reusable_thread(std::function<void()> body) override {
        start_background_thread(std::move(body));
    }

    // Runs the queued threads' bodies, in the order started, on the calling thread.
    void run_threads() {
        std::vector<std::function<void()>> started;
        {
            std::lock_guard lock(mutex);
            started.swap(threads);
        }
        for (auto& body : started) {
            body();
        }
    }

    std::mutex mutex;
    std::vector<std::function<void()>> threads;
    std::function<void()> before_end_step;
};

}  // namespace tarvik::fake
