#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture_endpoints.h"

namespace tarvik::fake {

// Microphones by name with their mute state, changed by the loop and, through the test, from outside. Records
// every apply (true for muted): the whole-list applies and the applies to what changed.
class FakeCaptureEndpoints final : public platform::CaptureEndpoints {
  public:
    void apply_mute(MuteState state) override {
        const bool is_muted = state == MuteState::Muted;
        applies.push_back(is_muted);
        if (on_apply) {
            on_apply(state);
        }
        for (auto& [name, muted] : mics) {
            muted = is_muted;
        }
        arrived.clear();
    }

    void apply_mute_to_changes(MuteState state) override {
        const bool is_muted = state == MuteState::Muted;
        change_applies.push_back(is_muted);
        if (server_away) {
            retry_at = now() + RETRY_PERIOD;  // this call was the attempt
            return;
        }
        for (const auto& name : arrived) {
            mics[name] = is_muted;
        }
        arrived.clear();
        if (is_muted) {
            for (auto& [name, muted] : mics) {
                muted = true;
            }
        }
    }

    std::optional<std::chrono::steady_clock::time_point> next_retry() override {
        return server_away ? retry_at : std::nullopt;
    }

    // From outside: a microphone plugged in, with the state it comes with.
    void arrive(const std::string& name, bool muted) {
        mics[name] = muted;
        arrived.push_back(name);
    }

    std::map<std::string, bool> mics;
    std::vector<std::string> arrived;
    // While the server is away, every apply to the changes is an attempt to reach it again.
    static constexpr std::chrono::milliseconds RETRY_PERIOD{100};
    bool server_away = false;
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    std::optional<std::chrono::steady_clock::time_point> retry_at;
    std::vector<bool> applies;
    std::vector<bool> change_applies;
    // Runs at each whole-list apply, for a test that notes its order among the loop's other calls.
    std::function<void(MuteState)> on_apply;
};

}  // namespace tarvik::fake
