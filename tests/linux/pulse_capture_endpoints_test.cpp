#include "platform/linux/audio/capture_endpoints_pulse.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "mute/endpoint_changes.h"
#include "support/headless_session_test.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;

const std::vector<std::string> MICROPHONES{"mic1", "mic2", "mic3"};
// Monitors of sinks: the sound going out, never a microphone.
const std::vector<std::string> MONITORS{"spk.monitor", "mic2feed.monitor"};

class PulseCaptureEndpointsTest : public testing::HeadlessSessionTest {
  protected:
    void SetUp() override {
        HeadlessSessionTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        endpoints_ = std::make_unique<PulseCaptureEndpoints>(session_->pulse_server());
    }

    // What the control loop does while the target stays the same: one answer to the changes per ~20 ms cycle.
    void run_cycles(bool is_muted, std::chrono::milliseconds span) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end) {
            answer_endpoint_changes(*endpoints_, mute_state_for(is_muted));
            std::this_thread::sleep_for(20ms);
        }
    }

    void expect_microphones_muted(bool muted) {
        for (const auto& name : MICROPHONES) {
            EXPECT_EQ(session_->is_source_muted(name), muted) << name;
        }
    }

    std::unique_ptr<PulseCaptureEndpoints> endpoints_;
};

TEST_F(PulseCaptureEndpointsTest, ApplySetsEveryMicrophoneAndLeavesMonitorsAsTheyAre) {
    // One monitor starts muted and one open, so that a change in either direction would show.
    session_->must_run({"pactl", "set-source-mute", "mic2feed.monitor", "1"});

    endpoints_->apply_mute(MuteState::Muted);
    expect_microphones_muted(true);
    EXPECT_FALSE(session_->is_source_muted("spk.monitor"));
    EXPECT_TRUE(session_->is_source_muted("mic2feed.monitor"));

    endpoints_->apply_mute(MuteState::Open);
    expect_microphones_muted(false);
    EXPECT_FALSE(session_->is_source_muted("spk.monitor"));
    EXPECT_TRUE(session_->is_source_muted("mic2feed.monitor"));

    endpoints_->apply_mute(MuteState::Muted);
    expect_microphones_muted(true);
}

// A monitor is the default source where no microphone is there yet, or on a server that has just restarted.
// It stays as the user left it, whichever way the microphones go.
TEST_F(PulseCaptureEndpointsTest, DefaultSourceThatIsAMonitorIsLeftAsItIs) {
    session_->must_run({"pactl", "set-default-source", "spk.monitor"});
    for (const bool monitor_muted : {false, true}) {
        session_->must_run({"pactl", "set-source-mute", "spk.monitor", monitor_muted ? "1" : "0"});
        for (const bool is_muted : {true, false}) {
            endpoints_->apply_mute(mute_state_for(is_muted));
            expect_microphones_muted(is_muted);
            EXPECT_EQ(session_->is_source_muted("spk.monitor"), monitor_muted)
                << "monitor " << (monitor_muted ? "muted" : "open") << ", microphones "
                << (is_muted ? "muted" : "opened");
        }
    }
}

TEST_F(PulseCaptureEndpointsTest, MicrophoneArrivingWhileTheStateStaysGetsItWithin100Milliseconds) {
    endpoints_->apply_mute(MuteState::Muted);
    run_cycles(true, 60ms);

    session_->add_microphone("mic4");
    // A new sink brings a new monitor, which must stay as it is.
    session_->must_run({"pactl", "load-module", "module-null-sink", "sink_name=spk2"});
    run_cycles(true, 100ms);

    EXPECT_TRUE(session_->is_source_muted("mic4"));
    EXPECT_FALSE(session_->is_source_muted("spk2.monitor"));
}

// The loop's answer over a real server: another program's opening while muted is undone, its muting while
// open is not.
TEST_F(PulseCaptureEndpointsTest, OutsideOpeningIsUndoneWhileMutedAndOutsideMutingStandsWhileOpen) {
    endpoints_->apply_mute(MuteState::Muted);
    run_cycles(true, 40ms);
    session_->must_run({"pactl", "set-source-mute", "mic2", "0"});
    run_cycles(true, 100ms);
    EXPECT_TRUE(session_->is_source_muted("mic2"));

    endpoints_->apply_mute(MuteState::Open);
    run_cycles(false, 40ms);
    session_->must_run({"pactl", "set-source-mute", "mic2", "1"});
    run_cycles(false, 200ms);
    EXPECT_TRUE(session_->is_source_muted("mic2"));
    EXPECT_FALSE(session_->is_source_muted("mic1"));
}

TEST_F(PulseCaptureEndpointsTest, NextApplyAfterServerRestartReachesTheMicrophones) {
    endpoints_->apply_mute(MuteState::Muted);
    session_->restart_sound();
    expect_microphones_muted(false);  // a fresh server's sources start open

    endpoints_->apply_mute(MuteState::Muted);
    expect_microphones_muted(true);
    endpoints_->apply_mute(MuteState::Open);
    expect_microphones_muted(false);
}

TEST_F(PulseCaptureEndpointsTest, ReconnectWhileTheStateStaysAppliesItToTheNewServer) {
    endpoints_->apply_mute(MuteState::Muted);
    run_cycles(true, 40ms);
    session_->restart_sound();

    // One reconnect attempt per 100 ms at most, so a second of cycles leaves room for failed first tries.
    run_cycles(true, 1000ms);
    expect_microphones_muted(true);
}

TEST(PulseCaptureEndpointsWithoutServer, ApplyReturnsPromptlyAndDoesNothing) {
    PulseCaptureEndpoints endpoints("unix:/nonexistent/tarvik-test/native");
    const auto start = std::chrono::steady_clock::now();
    endpoints.apply_mute(MuteState::Muted);
    answer_endpoint_changes(endpoints, MuteState::Muted);
    endpoints.apply_mute(MuteState::Open);
    // Generous: a refused connection costs microseconds; a hang would cost the whole apply bound or more.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

}  // namespace
}  // namespace tarvik::platform
