/*
 * Drives the control loop with scripted surroundings and checks what target it reaches, which
 * calls it makes out and in what order. The fixture runs start once and then single cycles, each
 * with a given set of held keys, while ScriptedPorts supplies the settings and logs the calls. The
 * IoLoop tests run io_loop as a whole, handing it factories for the ports and the timer; they stop
 * it from the timer's wait or by a failure, and read the outcome from the collected crash entries.
 */
#include "mute/control_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/fake/fake_loop_timer.h"

namespace tarvik {
namespace {

// The loop's surroundings, scripted by the test: the settings record, which hotkey strings are held and
// which fail, and a log of every call the loop makes out.
class ScriptedPorts : public ControlLoopPorts {
  public:
    // Every read counts as a possible change, so the loop compares the info line's values every cycle.
    const LoopSettings& read_settings() override {
        // The result is returned by reference, so it lives in a member. Counting up before use
        // gives the first read generation 1, which the io_loop test takes as its count of cycles.
        current = read_loop_settings(config);
        current.generation = ++generation;
        return current;
    }

    bool is_hotkey_held(const std::string& hotkey) override {
        tested.emplace_back(hotkey);
        if (failing.count(std::string(hotkey)) != 0) {
            throw std::runtime_error("cannot resolve");
        }
        return held.count(std::string(hotkey)) != 0;
    }
    void apply_mute(bool is_muted) override { calls.push_back("apply " + state(is_muted)); }
    // Kept out of calls, since it comes in every cycle and would blur the checks that an unchanged
    // target applies nothing.
    void apply_mute_to_arrivals(bool is_muted) override { arrivals.push_back(is_muted); }
    void play_sound_safe(bool is_muted) override { calls.push_back("sound " + state(is_muted)); }
    void update_ui_state_safe(bool is_muted) override { calls.push_back("show " + state(is_muted)); }
    void update_info_label_safe() override { ++info_posts; }

    static std::string state(bool is_muted) { return is_muted ? "muted" : "open"; }

    // By default f1 toggles, and v is set but without effect because push-to-talk is off.
    SettingsRecord config = {{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", false}};
    LoopSettings current;
    std::uint64_t generation = 0;
    std::set<std::string> held;
    std::set<std::string> failing;
    std::vector<std::string> tested;
    std::vector<std::string> calls;
    std::vector<bool> arrivals;
    int info_posts = 0;
};

class ControlLoopTest : public ::testing::Test {
  protected:
    void SetUp() override { loop.start(); }

    // One cycle with exactly these hotkeys held.
    void cycle_holding(std::set<std::string> keys) {
        // Replaces the whole set, so a key left out counts as released from this cycle on.
        ports.held = std::move(keys);
        loop.cycle();
    }

    // Declared before the loop, which works on both objects and so must be built after them and
    // destroyed before them.
    ScriptedPorts ports;
    // Starts open so that a test can see start close it.
    std::atomic<bool> manual_open_mic{true};
    ControlLoop loop{ports, manual_open_mic};
};

TEST_F(ControlLoopTest, StartMutesEverythingThenShowsThenSounds) {
    EXPECT_FALSE(manual_open_mic);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"apply muted", "show muted", "sound muted"}));
    EXPECT_TRUE(loop.last_target_mute());
}

TEST_F(ControlLoopTest, ChangeIsAppliedThenSoundedThenShown) {
    ports.calls.clear();
    cycle_holding({"f1"});
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"apply open", "sound open", "show open"}));
    // Releasing f1 leaves the latch open, so the log still holds just the three calls from the
    // press.
    cycle_holding({});
    EXPECT_EQ(ports.calls.size(), 3u) << "an unchanged target applies nothing";
}

struct CycleStep {
    std::set<std::string> held;
    bool expect_muted;
};

struct Scenario {
    const char* name;
    SettingsRecord config;
    std::vector<CycleStep> steps;
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class ControlLoopScenario : public ControlLoopTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ControlLoopScenario, TargetFollowsTheKeys) {
    // start has already run in SetUp, but the settings are read anew in each cycle, so this takes
    // effect from the first step.
    ports.config = GetParam().config;
    int step_number = 0;
    for (const auto& step : GetParam().steps) {
        cycle_holding(step.held);
        EXPECT_EQ(loop.last_target_mute(), step.expect_muted) << "after step " << step_number;
        ++step_number;
    }
}

const SettingsRecord TOGGLE_MODE = {{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", false}};
const SettingsRecord PTT_MODE = {{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", true}};

// The toggle flips the latch only when its key goes from released to held; in push-to-talk mode
// the target is open while the latch is open or the other key is held. With f1 for both, the first
// press opens the latch and the release leaves it open; the second press closes it, yet the held
// key keeps the target open until the release mutes. The text "false" is not empty and so turns
// push-to-talk on, while 0 turns it off. An empty hotkey has no effect even with the empty string
// among the held keys.
INSTANTIATE_TEST_SUITE_P(
    Tables, ControlLoopScenario,
    ::testing::Values(
        Scenario{"ToggleLatchOpensAndCloses",
                 TOGGLE_MODE,
                 {{{}, true}, {{"f1"}, false}, {{}, false}, {{"f1"}, true}, {{}, true}}},
        Scenario{"HoldingTheToggleInvertsOnce",
                 TOGGLE_MODE,
                 {{{"f1"}, false}, {{"f1"}, false}, {{"f1"}, false}, {{}, false}}},
        Scenario{"PushToTalkKeyIgnoredOutsidePushToTalkMode", TOGGLE_MODE, {{{"v"}, true}}},
        Scenario{
            "PushToTalkOpensWhileHeld", PTT_MODE, {{{}, true}, {{"v"}, false}, {{"v"}, false}, {{}, true}}},
        Scenario{"LatchedOpenInPushToTalkModeStaysOpen",
                 PTT_MODE,
                 {{{"f1"}, false}, {{}, false}, {{"v"}, false}, {{}, false}, {{"f1"}, true}, {{"v"}, false}}},
        Scenario{"SameKeyForBothUnlatchesButStaysOpenWhileHeld",
                 {{"hotkey", "f1"}, {"ptt_hotkey", "f1"}, {"ptt_mode", true}},
                 {{{"f1"}, false}, {{}, false}, {{"f1"}, false}, {{}, true}}},
        Scenario{"UpperCaseHotkeyIsTestedLowerCased",
                 {{"hotkey", "F1"}, {"ptt_hotkey", "V"}, {"ptt_mode", true}},
                 {{{"v"}, false}, {{}, true}, {{"f1"}, false}}},
        Scenario{"FlagsCountByTruthValue",
                 {{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", "false"}},
                 {{{"v"}, false}}},
        Scenario{"ZeroIsOff", {{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", 0}}, {{{"v"}, true}}},
        Scenario{"AbsentKeysNeverFire", SettingsRecord::object(), {{{"f1", "v", ""}, true}}},
        Scenario{"EmptyHotkeysNeverFire",
                 {{"hotkey", ""}, {"ptt_hotkey", ""}, {"ptt_mode", true}},
                 {{{""}, true}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(ControlLoopTest, FailedToggleTestCountsAsReleaseAndSkipsThePushToTalkTest) {
    ports.config = PTT_MODE;
    cycle_holding({"f1"});
    ASSERT_FALSE(loop.last_target_mute());

    // The latch is open by now. A failed test reads as f1 released, which changes nothing at once,
    // but makes the f1 still held in the next good cycle a fresh press that closes the latch.
    ports.failing = {"f1"};
    ports.tested.clear();
    cycle_holding({"f1", "v"});
    EXPECT_EQ(ports.tested, (std::vector<std::string>{"f1"})) << "the push-to-talk key must not be tested";
    EXPECT_FALSE(loop.last_target_mute()) << "a failure leaves the latch alone";

    ports.failing.clear();
    cycle_holding({"f1"});
    EXPECT_TRUE(loop.last_target_mute()) << "still held after a failed test is a new press";
}

TEST_F(ControlLoopTest, FailedPushToTalkTestKeepsTheTogglePress) {
    ports.config = PTT_MODE;
    ports.failing = {"v"};
    cycle_holding({"f1", "v"});
    EXPECT_TRUE(manual_open_mic);
    // v still fails here, so its being held cannot be what keeps the target open.
    cycle_holding({"v"});
    EXPECT_FALSE(loop.last_target_mute()) << "the latch holds the microphones open";
}

TEST_F(ControlLoopTest, HotkeyThatIsNotTextNeverFiresAndTheLoopGoesOn) {
    // Null, a number and an array stand for values that are not text. v is held throughout, yet
    // the target stays muted because the key test ends at the toggle.
    for (const SettingsRecord& bad_value : {SettingsRecord(), SettingsRecord(112), SettingsRecord::array()}) {
        ports.config = {{"hotkey", bad_value}, {"ptt_hotkey", "v"}, {"ptt_mode", true}};
        ports.tested.clear();
        EXPECT_NO_THROW(cycle_holding({"v"}));
        EXPECT_TRUE(ports.tested.empty()) << "an unusable toggle hotkey ends the key test before the ptt key";
        EXPECT_TRUE(loop.last_target_mute());
    }
    // Here the toggle is tested first, and its press already counts when the null is met.
    ports.config = {{"hotkey", "f1"}, {"ptt_hotkey", nullptr}, {"ptt_mode", true}};
    cycle_holding({"f1"});
    EXPECT_FALSE(loop.last_target_mute()) << "a bad ptt key leaves the toggle working";
}

TEST_F(ControlLoopTest, InfoLinePostedFirstCycleThenOnlyOnChange) {
    cycle_holding({});
    // ScriptedPorts gives each read a new generation, so the values are compared here and found
    // equal.
    cycle_holding({});
    EXPECT_EQ(ports.info_posts, 1);

    cycle_holding({"f1"});  // the latch is one of the four values
    EXPECT_EQ(ports.info_posts, 2);

    ports.config["hotkey"] = "F1";  // compared as stored, not lower-cased
    // f1 was held before as well, so the latch stays put and the changed text alone causes the
    // post.
    cycle_holding({"f1"});
    EXPECT_EQ(ports.info_posts, 3);

    ports.config["ptt_mode"] = 0;  // same truth value as false, but another stored value
    cycle_holding({});
    EXPECT_EQ(ports.info_posts, 4);

    ports.config["play_sounds"] = true;  // not shown on the info line
    cycle_holding({});
    EXPECT_EQ(ports.info_posts, 4);
}

TEST_F(ControlLoopTest, UnchangedSettingsGenerationSkipsTheInfoComparisonButNotTheLatch) {
    // Fills its settings once and then reports generation 7 for good, so the loop sees no possible
    // change in them.
    struct StableSettings : ScriptedPorts {
        const LoopSettings& read_settings() override {
            if (current.generation == 0) {
                current = read_loop_settings(config);
                current.generation = 7;
            }
            return current;
        }
    };
    StableSettings stable;
    ControlLoop stable_loop{stable, manual_open_mic};
    stable_loop.start();
    stable_loop.cycle();
    EXPECT_EQ(stable.info_posts, 1);
    stable.held = {"f1"};
    stable_loop.cycle();
    EXPECT_EQ(stable.info_posts, 2) << "a change of the latch is always shown";
}

TEST_F(ControlLoopTest, ArrivalsGetTheCurrentTargetEveryCycle) {
    // Nothing changes in this cycle, yet arrivals are still told the target; in the next one they
    // get the target that the press has just opened.
    cycle_holding({});
    cycle_holding({"f1"});
    EXPECT_EQ(ports.arrivals, (std::vector<bool>{true, false}));
}

// The timer's schedule starts after the start steps, so their work (muting every endpoint) does not eat
// into the first period; then exactly one wait follows each cycle.
TEST(IoLoop, RunsUntilStoppedWaitingForATwentyMillisecondTimerAfterEachCycle) {
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    // The loop owns the ports. This borrowed pointer may be followed only while io_loop runs, so
    // the log is copied out in the timer factory.
    ScriptedPorts* ports_seen = nullptr;
    std::vector<std::string> calls_before_timer;
    std::chrono::nanoseconds period{};
    std::vector<std::uint64_t> reads_at_wait;
    io_loop(
        [&] {
            auto ports = std::make_unique<ScriptedPorts>();
            ports_seen = ports.get();
            return ports;
        },
        is_running, manual_open_mic, [&](const std::string& message) { crashes.push_back(message); },
        [&](std::chrono::nanoseconds timer_period) {
            period = timer_period;
            calls_before_timer = ports_seen->calls;
            auto timer = std::make_unique<fake::FakeLoopTimer>(timer_period);
            timer->on_wait = [&] {
                reads_at_wait.push_back(ports_seen->generation);
                // The third wait clears the flag, which the loop sees before a fourth cycle.
                is_running = reads_at_wait.size() < 3;
            };
            return timer;
        });
    EXPECT_EQ(period, std::chrono::milliseconds(20));
    EXPECT_EQ(calls_before_timer, (std::vector<std::string>{"apply muted", "show muted", "sound muted"}));
    EXPECT_EQ(reads_at_wait, (std::vector<std::uint64_t>{1, 2, 3})) << "one wait after every cycle";
    EXPECT_TRUE(crashes.empty());
}

TEST(IoLoop, FailureOutsideTheKeyTestEndsTheLoopWithACrashEntry) {
    struct FailingApply : ScriptedPorts {
        // Muting is the first thing start does, so the failure comes before a timer is even asked
        // for.
        void apply_mute(bool) override { throw std::runtime_error("endpoint list broke"); }
    };
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    io_loop([] { return std::make_unique<FailingApply>(); }, is_running, manual_open_mic,
            [&](const std::string& message) { crashes.push_back(message); },
            [](std::chrono::nanoseconds) -> std::unique_ptr<platform::LoopTimer> {
                ADD_FAILURE() << "no cycle";
                return nullptr;
            });
    ASSERT_EQ(crashes.size(), 1u);
    // rfind from position 0 finds the text only at the very start. The entry opens with the
    // message and later repeats it with the type's name.
    EXPECT_EQ(crashes[0].rfind("IO Loop Crash: endpoint list broke\n", 0), 0u) << crashes[0];
    EXPECT_NE(crashes[0].find("std::runtime_error: endpoint list broke\n"), std::string::npos) << crashes[0];
    EXPECT_EQ(crashes[0].back(), '\n');
}

TEST(IoLoop, TimerTheSystemRefusesEndsTheLoopAfterTheStartMute) {
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    ScriptedPorts* ports_seen = nullptr;
    std::vector<std::string> calls_before_timer;
    io_loop(
        [&] {
            auto ports = std::make_unique<ScriptedPorts>();
            ports_seen = ports.get();
            return ports;
        },
        is_running, manual_open_mic, [&](const std::string& message) { crashes.push_back(message); },
        [&](std::chrono::nanoseconds) -> std::unique_ptr<platform::LoopTimer> {
            calls_before_timer = ports_seen->calls;
            // Thrown after the start steps, so the mute call has already gone out when the loop
            // ends; the copied log proves it after the ports are gone.
            throw std::runtime_error("no timer");
        });
    EXPECT_EQ(calls_before_timer.front(), "apply muted");
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].rfind("IO Loop Crash: no timer\n", 0), 0u) << crashes[0];
}

// For the loops that end before their first cycle.
std::unique_ptr<platform::LoopTimer> no_timer(std::chrono::nanoseconds period) {
    return std::make_unique<fake::FakeLoopTimer>(period);
}

TEST(IoLoop, FailureToReachTheAudioSystemEndsTheLoopBeforeAnything) {
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    io_loop([]() -> std::unique_ptr<ControlLoopPorts> { throw std::runtime_error("CoInitialize failed"); },
            is_running, manual_open_mic, [&](const std::string& message) { crashes.push_back(message); },
            no_timer);
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].rfind("IO Loop Crash: CoInitialize failed\n", 0), 0u);
}

// The loop's thread must end quietly whatever its failure handling meets: an exception leaving it would end
// the whole process.
TEST(IoLoop, FailureThatCannotBeDescribedIsLoggedWithAFixedEntry) {
    // Taking the message of this one throws (a string made from a null pointer).
    struct UnreadableFailure : std::exception {
        const char* what() const noexcept override { return nullptr; }
    };
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    io_loop([]() -> std::unique_ptr<ControlLoopPorts> { throw UnreadableFailure(); }, is_running,
            manual_open_mic, [&](const std::string& message) { crashes.push_back(message); }, no_timer);
    EXPECT_EQ(crashes, (std::vector<std::string>{"IO Loop Crash: the failure could not be described\n"}));
}

TEST(IoLoop, FailingCrashLogEndsTheLoopQuietly) {
    const auto fail_audio = []() -> std::unique_ptr<ControlLoopPorts> {
        throw std::runtime_error("CoInitialize failed");
    };
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};

    std::vector<std::string> crashes;
    io_loop(
        fail_audio, is_running, manual_open_mic,
        [&](const std::string& message) {
            // The first entry is refused and leaves a mark; the loop must then try again with the
            // fixed text, which needs no description of the failure.
            if (crashes.empty()) {
                crashes.push_back("refused");
                throw std::bad_alloc();
            }
            crashes.push_back(message);
        },
        no_timer);
    EXPECT_EQ(crashes,
              (std::vector<std::string>{"refused", "IO Loop Crash: the failure could not be described\n"}));

    int attempts = 0;
    EXPECT_NO_THROW(io_loop(
        fail_audio, is_running, manual_open_mic,
        [&](const std::string&) {
            ++attempts;
            // An int is no std::exception, so only a handler for everything stops it from leaving
            // the loop.
            throw 7;
        },
        no_timer));
    // The failed first entry and the failed fixed one; after that the loop gives up without a
    // third.
    EXPECT_EQ(attempts, 2);
}

}  // namespace
}  // namespace tarvik
