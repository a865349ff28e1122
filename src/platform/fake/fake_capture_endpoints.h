#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/capture_endpoints.h"

namespace tarvik::fake {

// Microphones by name (their id) with their mute state (true for muted), changed by the loop and, through the
// test, from outside, which is reported as the real endpoints report it. Records every call the loop makes.
class FakeCaptureEndpoints final : public platform::CaptureEndpoints {
  public:
    using Change = platform::EndpointChange;

    // One set of a single endpoint, as the loop asked it.
    struct Set {
        std::string id;
        bool is_muted;
        bool operator==(const Set&) const = default;
    };

    void apply_mute(MuteState state) override {
        const bool is_muted = state == MuteState::Muted;
        applies.push_back(is_muted);
        if (on_apply) {
            on_apply(state);
        }
        for (auto& [name, muted] : mics) {
            muted = is_muted;
        }
    }

    std::vector<Change> take_changes() override {
        ++takes;
        if (server_away) {
            retry_at = now() + RETRY_PERIOD;  // this call was the attempt
            return {};
        }
        return std::exchange(reported, {});
    }

    void set_mute(const platform::EndpointId& id, MuteState state) override {
        const bool is_muted = state == MuteState::Muted;
        sets.push_back({id, is_muted});
        if (const auto mic = mics.find(id); mic != mics.end()) {
            mic->second = is_muted;
        }
    }

    std::optional<std::chrono::steady_clock::time_point> next_retry() override {
        return server_away ? retry_at : std::nullopt;
    }

    // From outside: a microphone plugged in, with the state it comes with.
    void arrive(const std::string& name, bool muted) {
        mics[name] = muted;
        reported.push_back({Change::Kind::Arrived, name});
    }

    // From outside: another program mutes or opens a microphone.
    void change_from_outside(const std::string& name, bool muted) {
        mics[name] = muted;
        reported.push_back({muted ? Change::Kind::MutedFromOutside : Change::Kind::OpenedFromOutside, name});
    }

    // From outside: a microphone unplugged; what was reported of it stays reported.
    void remove(const std::string& name) { mics.erase(name); }

    std::map<std::string, bool> mics;
    std::vector<Change> reported;
    // While the server is away, every take of the changes is an attempt to reach it again.
    static constexpr std::chrono::milliseconds RETRY_PERIOD{100};
    bool server_away = false;
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    std::optional<std::chrono::steady_clock::time_point> retry_at;
    std::vector<bool> applies;
    std::vector<Set> sets;
    int takes = 0;
    // Runs at each whole-list apply, for a test that notes its order among the loop's other calls.
    std::function<void(MuteState)> on_apply;
};

}  // namespace tarvik::fake
