#include "support/sound_watch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/headless_session_test.h"

namespace tarvik::watch {
namespace {

using namespace std::chrono_literals;

// What the listener heard, one entry a call: "connected", "disconnected" or the states ("mic1=muted ...").
class Heard {
  public:
    SoundWatchListener listener() {
        return {
            .connected = [this] { add("connected"); },
            .changed =
                [this](const std::vector<std::pair<std::string, SourceState>>& states) {
                    std::string line;
                    for (const auto& [name, state] : states) {
                        line += (line.empty() ? "" : " ") + name + "=" +
                                (state == SourceState::Muted  ? "muted"
                                 : state == SourceState::Open ? "open"
                                                              : "absent");
                    }
                    add(line);
                },
            .disconnected = [this] { add("disconnected"); },
        };
    }

    // Waits (up to 10 s) until the listener has heard `entry` as its entry number `from` or a later one.
    bool wait_for(const std::string& entry, std::size_t from) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (true) {
            const auto heard = entries();
            if (heard.size() > from && std::find(heard.begin() + static_cast<std::ptrdiff_t>(from),
                                                 heard.end(), entry) != heard.end()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
    }

    std::vector<std::string> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

  private:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }

    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// The fault runs and the bench measure the program by this watch: it must see every change, a source that
// comes later, and a server that restarts under it.
using SoundWatchTest = testing::HeadlessSessionTest;

TEST_F(SoundWatchTest, FollowsTheSourcesThroughTheirChangesAndARestartOfTheServer) {
    auto& session = *session_;
    Heard heard;
    {
        SoundWatch watch({"mic1", "mic4"}, heard.listener(), session.pulse_server());
        EXPECT_FALSE(watch.wait_present(std::chrono::steady_clock::now() + 300ms)) << "mic4 is not there yet";
        ASSERT_TRUE(heard.wait_for("mic1=open mic4=absent", 1)) << "connected, and the first listing";
        session.add_microphone("mic4");
        ASSERT_TRUE(watch.wait_present(std::chrono::steady_clock::now() + 5s));

        watch.set_all(true);
        EXPECT_TRUE(watch.all_are(true));
        EXPECT_TRUE(session.is_source_muted("mic1"));
        EXPECT_TRUE(session.is_source_muted("mic4"));

        session.must_run({"pactl", "set-source-mute", "mic1", "0"});
        const auto before = std::chrono::steady_clock::now();
        session.must_run({"pactl", "set-source-mute", "mic4", "0"});
        const auto changed = watch.wait_all(false, std::chrono::steady_clock::now() + 5s);
        ASSERT_TRUE(changed.has_value());
        EXPECT_GE(*changed, before) << "the time of the last change, not of the first";

        // The restarted server has mic1..mic3 again, and not the microphone plugged in since.
        session.restart_sound();
        // PipeWire's session makes its microphones only after the server answers: mic1 may be absent first.
        ASSERT_TRUE(heard.wait_for("mic1=open mic4=absent", 8)) << "disconnected, connected again, and mic1";
        session.add_microphone("mic4");
        EXPECT_TRUE(watch.wait_all(false, std::chrono::steady_clock::now() + 10s).has_value());
    }
    const std::vector<std::string> before_restart{
        "connected",
        "mic1=open mic4=absent",
        "mic1=open mic4=open",
        "mic1=muted mic4=open",
        "mic1=muted mic4=muted",
        "mic1=open mic4=muted",
        "mic1=open mic4=open",
        "disconnected",
        "connected",
    };
    const auto entries = heard.entries();
    ASSERT_GE(entries.size(), before_restart.size() + 2) << ::testing::PrintToString(entries);
    EXPECT_TRUE(std::equal(before_restart.begin(), before_restart.end(), entries.begin()))
        << ::testing::PrintToString(entries);
    EXPECT_EQ(entries.back(), "mic1=open mic4=open");
    EXPECT_EQ(entries[entries.size() - 2], "mic1=open mic4=absent");
}

}  // namespace
}  // namespace tarvik::watch
