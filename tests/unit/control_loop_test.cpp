#include "mute/control_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "mute/polling_loop_events.h"
#include "platform/fake/fake_capture_endpoints.h"
#include "platform/fake/fake_keyboard_state.h"
#include "platform/fake/fake_loop_events.h"
#include "platform/fake/fake_loop_timer.h"

namespace tarvik {
namespace {

// The loop's surroundings, scripted by the test: the settings record, which hotkey strings are held and
// which fail, and a log of every call the loop makes out.
class ScriptedPorts : public ControlLoopPorts {
  public:
    // Every read counts as a possible change, so the loop compares the info line's values every cycle.
    const LoopSettings& read_settings() override {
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
    void apply_mute(MuteState target) override { calls.push_back("apply " + state(target)); }
    platform::CaptureEndpoints& endpoints() override { return microphones; }
    void play_sound_safe(MuteState target) override { calls.push_back("sound " + state(target)); }
    void update_ui_state_safe(MuteState target) override { calls.push_back("show " + state(target)); }
    void update_info_label_safe() override { ++info_posts; }
    void take_commands(std::vector<platform::ControlVerb>& taken) override {
        taken.insert(taken.end(), verbs.begin(), verbs.end());
        verbs.clear();
    }
    void commands_applied(MuteState target) override { answers.push_back(target == MuteState::Muted); }
    LoopInputs& inputs() override { throw std::logic_error("the cycle tests run no wait"); }

    static std::string state(MuteState target) { return target == MuteState::Muted ? "muted" : "open"; }

    SettingsRecord config = {{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", false}};
    LoopSettings current;
    std::uint64_t generation = 0;
    std::set<std::string> held;
    std::set<std::string> failing;
    std::vector<std::string> tested;
    std::vector<std::string> calls;
    fake::FakeCaptureEndpoints microphones;
    int info_posts = 0;
    // The command line's verbs for the next cycle, and the states the cycles that took verbs answered.
    std::vector<platform::ControlVerb> verbs;
    std::vector<bool> answers;
};

class ControlLoopTest : public ::testing::Test {
  protected:
    void SetUp() override { loop.start(); }

    // One cycle with exactly these hotkeys held.
    void cycle_holding(std::set<std::string> keys) {
        ports.held = std::move(keys);
        loop.cycle();
    }

    ScriptedPorts ports;
    std::atomic<bool> manual_open_mic{true};
    ControlLoop loop{ports, manual_open_mic};
};

TEST_F(ControlLoopTest, StartMutesEverythingThenShowsThenSounds) {
    EXPECT_FALSE(manual_open_mic);
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"apply muted", "show muted", "sound muted"}));
    EXPECT_EQ(loop.last_target_mute(), MuteState::Muted);
}

TEST_F(ControlLoopTest, ChangeIsAppliedThenSoundedThenShown) {
    ports.calls.clear();
    cycle_holding({"f1"});
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"apply open", "sound open", "show open"}));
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
    ports.config = GetParam().config;
    int step_number = 0;
    for (const auto& step : GetParam().steps) {
        cycle_holding(step.held);
        EXPECT_EQ(loop.last_target_mute(), mute_state_for(step.expect_muted)) << "after step " << step_number;
        ++step_number;
    }
}

const SettingsRecord TOGGLE_MODE = {{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", false}};
const SettingsRecord PTT_MODE = {{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", true}};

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
    ASSERT_EQ(loop.last_target_mute(), MuteState::Open);

    ports.failing = {"f1"};
    ports.tested.clear();
    cycle_holding({"f1", "v"});
    EXPECT_EQ(ports.tested, (std::vector<std::string>{"f1"})) << "the push-to-talk key must not be tested";
    EXPECT_EQ(loop.last_target_mute(), MuteState::Open) << "a failure leaves the latch alone";

    ports.failing.clear();
    cycle_holding({"f1"});
    EXPECT_EQ(loop.last_target_mute(), MuteState::Muted) << "still held after a failed test is a new press";
}

TEST_F(ControlLoopTest, FailedPushToTalkTestKeepsTheTogglePress) {
    ports.config = PTT_MODE;
    ports.failing = {"v"};
    cycle_holding({"f1", "v"});
    EXPECT_TRUE(manual_open_mic);
    cycle_holding({"v"});
    EXPECT_EQ(loop.last_target_mute(), MuteState::Open) << "the latch holds the microphones open";
}

TEST_F(ControlLoopTest, HotkeyThatIsNotTextNeverFiresAndTheLoopGoesOn) {
    for (const SettingsRecord& bad_value : {SettingsRecord(), SettingsRecord(112), SettingsRecord::array()}) {
        ports.config = {{"hotkey", bad_value}, {"ptt_hotkey", "v"}, {"ptt_mode", true}};
        ports.tested.clear();
        EXPECT_NO_THROW(cycle_holding({"v"}));
        EXPECT_TRUE(ports.tested.empty()) << "an unusable toggle hotkey ends the key test before the ptt key";
        EXPECT_EQ(loop.last_target_mute(), MuteState::Muted);
    }
    ports.config = {{"hotkey", "f1"}, {"ptt_hotkey", nullptr}, {"ptt_mode", true}};
    cycle_holding({"f1"});
    EXPECT_EQ(loop.last_target_mute(), MuteState::Open) << "a bad ptt key leaves the toggle working";
}

TEST_F(ControlLoopTest, InfoLinePostedFirstCycleThenOnlyOnChange) {
    cycle_holding({});
    cycle_holding({});
    EXPECT_EQ(ports.info_posts, 1);

    cycle_holding({"f1"});  // the latch is one of the four values
    EXPECT_EQ(ports.info_posts, 2);

    ports.config["hotkey"] = "F1";  // compared as stored, not lower-cased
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

// One cycle: the keys held, and the command line's verbs taken in it.
struct VerbStep {
    std::set<std::string> held;
    std::vector<platform::ControlVerb> verbs;
    bool expect_muted;
};

struct VerbScenario {
    const char* name;
    SettingsRecord config;
    std::vector<VerbStep> steps;
};

void PrintTo(const VerbScenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class ControlLoopVerbs : public ControlLoopTest, public ::testing::WithParamInterface<VerbScenario> {};

TEST_P(ControlLoopVerbs, VerbsSetTheLatchAndEachCycleThatTookOneAnswersItsTarget) {
    ports.config = GetParam().config;
    int step_number = 0;
    for (const auto& step : GetParam().steps) {
        ports.answers.clear();
        ports.verbs = step.verbs;
        cycle_holding(step.held);
        EXPECT_EQ(loop.last_target_mute(), mute_state_for(step.expect_muted)) << "after step " << step_number;
        EXPECT_EQ(ports.answers,
                  step.verbs.empty() ? std::vector<bool>{} : std::vector<bool>{step.expect_muted})
            << "after step " << step_number;
        ++step_number;
    }
}

using V = platform::ControlVerb;

INSTANTIATE_TEST_SUITE_P(
    Tables, ControlLoopVerbs,
    ::testing::Values(
        VerbScenario{"ToggleIsAPress",
                     TOGGLE_MODE,
                     {{{}, {V::Toggle}, false}, {{}, {}, false}, {{}, {V::Toggle}, true}}},
        VerbScenario{
            "ToggleAndTheHotkeyUndoEachOther",
            TOGGLE_MODE,
            {{{}, {V::Toggle}, false}, {{"f1"}, {}, true}, {{}, {V::Toggle}, false}, {{"f1"}, {}, true}}},
        VerbScenario{"PressAndToggleInOneCycleCancel", TOGGLE_MODE, {{{"f1"}, {V::Toggle}, true}}},
        VerbScenario{"MuteAndUnmuteSetTheLatchWhateverItWas",
                     TOGGLE_MODE,
                     {{{}, {V::Mute}, true},
                      {{}, {V::Unmute}, false},
                      {{}, {V::Unmute}, false},
                      {{}, {V::Mute}, true},
                      {{}, {V::Mute}, true},
                      {{"f1"}, {}, false},
                      {{}, {V::Mute}, true}}},
        VerbScenario{
            "VerbsOfOneCycleApplyInOrder",
            TOGGLE_MODE,
            {{{}, {V::Unmute, V::Toggle}, true}, {{}, {V::Mute, V::Toggle, V::Toggle, V::Toggle}, false}}},
        VerbScenario{
            "QueryChangesNothing", TOGGLE_MODE, {{{}, {V::Query}, true}, {{"f1"}, {V::Query}, false}}},
        VerbScenario{"UnmuteInPushToTalkModeLatchesOpen",
                     PTT_MODE,
                     {{{}, {V::Unmute}, false}, {{"v"}, {}, false}, {{}, {}, false}, {{}, {V::Mute}, true}}},
        VerbScenario{
            "MuteWhileThePushToTalkKeyIsHeldStaysOpenUntilRelease",
            PTT_MODE,
            {{{}, {V::Unmute}, false}, {{"v"}, {V::Mute}, false}, {{"v"}, {}, false}, {{}, {}, true}}},
        VerbScenario{"ToggleInPushToTalkModeLatchesLikeThePress",
                     PTT_MODE,
                     {{{}, {V::Toggle}, false}, {{"v"}, {}, false}, {{}, {}, false}, {{"f1"}, {}, true}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(ControlLoopTest, VerbIsAppliedSoundedShownAndPutOnTheInfoLineLikeAPress) {
    cycle_holding({});
    ports.calls.clear();
    const int info_posts = ports.info_posts;
    ports.verbs = {V::Unmute};
    cycle_holding({});
    EXPECT_EQ(ports.calls, (std::vector<std::string>{"apply open", "sound open", "show open"}));
    EXPECT_EQ(ports.info_posts, info_posts + 1) << "the latch is one of the info line's values";
    EXPECT_TRUE(manual_open_mic);
}

TEST_F(ControlLoopTest, ChangesAreAnsweredEveryCycleWithTheTargetItCameTo) {
    cycle_holding({});
    ports.microphones.arrive("mic", true);
    cycle_holding({"f1"});
    EXPECT_EQ(ports.microphones.takes, 2);
    EXPECT_EQ(ports.microphones.sets, (std::vector<fake::FakeCaptureEndpoints::Set>{{"mic", false}}));
}

// The loop as the program runs it: the real key test over fake key events on a fake clock, and fake
// microphones. Each cycle is noted with its time on that clock.
class EventPorts : public ControlLoopPorts {
  public:
    EventPorts() : EventPorts(std::make_unique<fake::FakeLoopEvents>(), {}) {}

    // Over other events than the fake ones, such as the polling events: then `events` is null.
    EventPorts(std::unique_ptr<platform::LoopEvents> other_events, std::string polling_reason)
        : events(dynamic_cast<fake::FakeLoopEvents*>(other_events.get())),
          microphones(new fake::FakeCaptureEndpoints),
          inputs_(platform::LoopDevices{std::unique_ptr<platform::CaptureEndpoints>(microphones),
                                        std::move(other_events), std::move(polling_reason)}) {
        microphones->mics = {{"mic1", false}, {"mic2", false}};
    }

    const LoopSettings& read_settings() override {
        cycles.push_back(events != nullptr ? events->elapsed().count() : 0);
        if (settings.generation != generation) {
            settings = read_loop_settings(config);
            settings.generation = generation;
            inputs_.forget_parsed();
            ++settings_taken;
        }
        return settings;
    }
    bool is_hotkey_held(const std::string& hotkey) override { return inputs_.is_hotkey_held(hotkey); }
    void apply_mute(MuteState target) override { microphones->apply_mute(target); }
    platform::CaptureEndpoints& endpoints() override { return *microphones; }
    void play_sound_safe(MuteState) override {}
    void update_ui_state_safe(MuteState) override {}
    void update_info_label_safe() override {}
    LoopInputs& inputs() override { return inputs_; }

    SettingsRecord config = TOGGLE_MODE;
    std::uint64_t generation = 1;
    LoopSettings settings;
    int settings_taken = 0;
    std::vector<long long> cycles;
    fake::FakeLoopEvents* events;
    fake::FakeCaptureEndpoints* microphones;

  private:
    LoopInputs inputs_;
};

// Lends ports to io_loop, which destroys the ports it is given, so that the test can look at them after.
class LentPorts final : public ControlLoopPorts {
  public:
    explicit LentPorts(ControlLoopPorts& owner) : owner_(owner) {}
    const LoopSettings& read_settings() override { return owner_.read_settings(); }
    bool is_hotkey_held(const std::string& hotkey) override { return owner_.is_hotkey_held(hotkey); }
    void apply_mute(MuteState target) override { owner_.apply_mute(target); }
    platform::CaptureEndpoints& endpoints() override { return owner_.endpoints(); }
    void play_sound_safe(MuteState target) override { owner_.play_sound_safe(target); }
    void update_ui_state_safe(MuteState target) override { owner_.update_ui_state_safe(target); }
    void update_info_label_safe() override { owner_.update_info_label_safe(); }
    LoopInputs& inputs() override { return owner_.inputs(); }

  private:
    ControlLoopPorts& owner_;
};

class IoLoopTest : public ::testing::Test {
  protected:
    using Kind = fake::FakeLoopHappening::Kind;
    using Happening = fake::FakeLoopHappening;

    IoLoopTest() {
        ports.events->on_idle = [this] { is_running = false; };
    }

    // Runs the loop until its script is done and it waits with no deadline.
    void run() {
        io_loop([this] { return std::make_unique<LentPorts>(ports); }, is_running, manual_open_mic,
                [this](const std::string& message) { crashes.push_back(message); });
    }

    static std::chrono::milliseconds ms(int count) { return std::chrono::milliseconds(count); }

    EventPorts ports;
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
};

struct WakeCase {
    const char* name;
    SettingsRecord config;
    std::vector<PhysicalKey> held_at_start;
    std::vector<fake::FakeLoopHappening> script;
    std::vector<long long> cycles_at;
    // Of the cycles above, those that verified the keys against the system's state.
    std::vector<long long> verified_at;
    bool muted_at_end;
};

void PrintTo(const WakeCase& wake_case, std::ostream* out) {
    *out << wake_case.name;
}

class IoLoopWakes : public IoLoopTest, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(IoLoopWakes, CyclesRunOnlyWhenTheirEventsCome) {
    const WakeCase& wake_case = GetParam();
    ports.config = wake_case.config;
    for (const PhysicalKey key : wake_case.held_at_start) {
        ports.events->system_held.set(key_index(key));
    }
    ports.events->script.assign(wake_case.script.begin(), wake_case.script.end());
    run();
    EXPECT_EQ(ports.cycles, wake_case.cycles_at);
    std::vector<long long> verified_at;
    for (const auto& read : ports.events->reads) {
        if (read.verify && (verified_at.empty() || verified_at.back() != read.at.count())) {
            verified_at.push_back(read.at.count());
        }
    }
    EXPECT_EQ(verified_at, wake_case.verified_at);
    EXPECT_EQ(ports.microphones->mics.at("mic1"), wake_case.muted_at_end);
    EXPECT_FALSE(ports.events->waits.back()) << "asleep with nothing held: no deadline";
    EXPECT_TRUE(crashes.empty());
}

using K = fake::FakeLoopHappening::Kind;
using P = PhysicalKey;
using namespace std::chrono_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, IoLoopWakes,
    ::testing::Values(WakeCase{"OtherKeysRunNoCycle",
                               TOGGLE_MODE,
                               {},
                               {{10ms, K::KeyDown, P::A},
                                {15ms, K::KeyUp, P::A},
                                {20ms, K::KeyDown, P::V},
                                {30ms, K::KeyUp, P::V}},
                               {0},
                               {},
                               true},
                      WakeCase{"ToggleDownAndUpEachRunACycleAndHoldingVerifies",
                               TOGGLE_MODE,
                               {},
                               {{10ms, K::KeyDown, P::F1}, {65ms, K::KeyUp, P::F1}},
                               {0, 10, 30, 50, 65},
                               {30, 50},
                               false},
                      WakeCase{"TapOfFiveMillisecondsTogglesOnce",
                               TOGGLE_MODE,
                               {},
                               {{10ms, K::KeyDown, P::F1}, {15ms, K::KeyUp, P::F1}},
                               {0, 10, 15},
                               {},
                               false},
                      WakeCase{"TwoTapsToggleTwice",
                               TOGGLE_MODE,
                               {},
                               {{10ms, K::KeyDown, P::F1},
                                {15ms, K::KeyUp, P::F1},
                                {100ms, K::KeyDown, P::F1},
                                {105ms, K::KeyUp, P::F1}},
                               {0, 10, 15, 100, 105},
                               {},
                               true},
                      WakeCase{"PushToTalkVerifiesOnlyWhileHeld",
                               PTT_MODE,
                               {},
                               {{10ms, K::KeyDown, P::V}, {45ms, K::KeyUp, P::V}, {200ms, K::KeyDown, P::A}},
                               {0, 10, 30, 45},
                               {30},
                               true},
                      WakeCase{"PushToTalkKeyOutsidePushToTalkModeRunsNoCycle",
                               TOGGLE_MODE,
                               {},
                               {{10ms, K::KeyDown, P::V}, {50ms, K::KeyUp, P::V}},
                               {0},
                               {},
                               true},
                      WakeCase{"ReleaseNoEventReportedIsSeenByTheVerify",
                               PTT_MODE,
                               {},
                               {{10ms, K::KeyDown, P::V}, {25ms, K::UnreportedKeyUp, P::V}},
                               {0, 10, 30},
                               {30},
                               true},
                      WakeCase{"ChordHeldAtStartTogglesInTheFirstCycleAsBefore",
                               {{"hotkey", "ctrl+f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", false}},
                               {P::LeftCtrl, P::F1},
                               {{40ms, K::KeyUp, P::F1}, {50ms, K::KeyUp, P::LeftCtrl}},
                               {0, 20, 40, 50},
                               {20, 40},
                               false},
                      WakeCase{"OpenedMicrophoneWhileMutedWakesAndIsMutedAgain",
                               TOGGLE_MODE,
                               {},
                               {{10ms, K::EndpointChange}},
                               {0, 10},
                               {},
                               true}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The fake microphones change inside the wait, as the sound server's notices would.
TEST_F(IoLoopTest, MicrophoneOpenedFromOutsideWhileMutedIsMutedAgain) {
    ports.events->script = {
        {10ms, K::EndpointChange, P::F1, [&] { ports.microphones->change_from_outside("mic2", false); }},
        {20ms, K::EndpointChange, P::F1, [&] { ports.microphones->arrive("mic3", false); }},
    };
    run();
    EXPECT_EQ(ports.cycles, (std::vector<long long>{0, 10, 20}));
    EXPECT_EQ(ports.microphones->mics,
              (std::map<std::string, bool>{{"mic1", true}, {"mic2", true}, {"mic3", true}}));
}

TEST_F(IoLoopTest, MicrophoneMutedFromOutsideWhileOpenStaysMuted) {
    ports.events->script = {
        {10ms, K::KeyDown, P::F1},
        {15ms, K::KeyUp, P::F1},
        {30ms, K::EndpointChange, P::F1, [&] { ports.microphones->change_from_outside("mic2", true); }},
        {40ms, K::EndpointChange, P::F1, [&] { ports.microphones->arrive("mic3", true); }},
    };
    run();
    EXPECT_EQ(ports.cycles, (std::vector<long long>{0, 10, 15, 30, 40}));
    EXPECT_EQ(ports.microphones->mics,
              (std::map<std::string, bool>{{"mic1", false}, {"mic2", true}, {"mic3", false}}))
        << "an arrival gets the open state; a microphone muted from outside is left muted";
}

TEST_F(IoLoopTest, SettingsSaveWakesTheLoopWhichTakesTheNewHotkeysOnce) {
    const auto save = [&] {
        ports.config["hotkey"] = "f2";
        ++ports.generation;
    };
    ports.events->script = {
        {10ms, K::WakeUp, P::F1, save}, {20ms, K::KeyDown, P::F1},  // no longer a hotkey's key
        {25ms, K::KeyUp, P::F1},        {30ms, K::KeyDown, P::F2}, {35ms, K::KeyUp, P::F2},
    };
    run();
    EXPECT_EQ(ports.cycles, (std::vector<long long>{0, 10, 30, 35}));
    EXPECT_EQ(ports.settings_taken, 2) << "read at the first cycle and once after the save";
    EXPECT_FALSE(ports.microphones->mics.at("mic1"));
}

TEST_F(IoLoopTest, RetriesRunOnlyWhileTheSoundServerIsAway) {
    ports.microphones->now = [this] { return ports.events->now(); };
    ports.microphones->server_away = true;
    ports.events->script = {
        {250ms, K::EndpointChange, P::F1, [&] { ports.microphones->server_away = false; }},
    };
    run();
    EXPECT_EQ(ports.cycles, (std::vector<long long>{0, 100, 200, 250}));
}

TEST(IoLoop, PollingDevicesCycleEveryPeriodAndSayWhyOnce) {
    auto keyboard = std::make_unique<fake::FakeKeyboardState>();
    auto* keys = keyboard.get();
    auto timer = std::make_unique<fake::FakeLoopTimer>(std::chrono::milliseconds(CONTROL_LOOP_PERIOD_MS));
    auto* timer_seen = timer.get();
    EventPorts seen(std::make_unique<PollingLoopEvents>(std::move(keyboard), std::move(timer)),
                    "the X server lacks XInput 2.1");
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    std::vector<bool> muted_after_waits;
    // A press held over the second wait only: a poll sees it, and its release, without any event.
    timer_seen->on_wait = [&] {
        muted_after_waits.push_back(seen.microphones->mics.at("mic1"));
        keys->held =
            timer_seen->waits == 2 ? std::set<PhysicalKey>{PhysicalKey::F1} : std::set<PhysicalKey>{};
        is_running = timer_seen->waits < 4;
    };
    io_loop([&] { return std::make_unique<LentPorts>(seen); }, is_running, manual_open_mic,
            [&](const std::string& message) { crashes.push_back(message); });
    EXPECT_EQ(seen.cycles.size(), 4u) << "a cycle after every period, with nothing happening";
    EXPECT_EQ(muted_after_waits, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(crashes,
              (std::vector<std::string>{"Key events unavailable, the control loop polls the keyboard "
                                        "every 20 ms: the X server lacks XInput 2.1\n"}));
}

TEST(IoLoop, FailureOutsideTheKeyTestEndsTheLoopWithACrashEntry) {
    struct FailingApply : EventPorts {
        void apply_mute(MuteState) override { throw std::runtime_error("endpoint list broke"); }
    };
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    io_loop([] { return std::make_unique<FailingApply>(); }, is_running, manual_open_mic,
            [&](const std::string& message) { crashes.push_back(message); });
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].rfind("IO Loop Crash: endpoint list broke\n", 0), 0u) << crashes[0];
    EXPECT_NE(crashes[0].find("std::runtime_error: endpoint list broke\n"), std::string::npos) << crashes[0];
    EXPECT_EQ(crashes[0].back(), '\n');
}

TEST_F(IoLoopTest, WaitTheSystemRefusesEndsTheLoopAfterTheStartMute) {
    ports.events->refuse_wait = true;
    run();
    EXPECT_EQ(ports.microphones->applies, (std::vector<bool>{true}));
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].rfind("IO Loop Crash: the wait was refused\n", 0), 0u) << crashes[0];
}

TEST(IoLoop, FailureToReachTheAudioSystemEndsTheLoopBeforeAnything) {
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    io_loop([]() -> std::unique_ptr<ControlLoopPorts> { throw std::runtime_error("CoInitialize failed"); },
            is_running, manual_open_mic, [&](const std::string& message) { crashes.push_back(message); });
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
            manual_open_mic, [&](const std::string& message) { crashes.push_back(message); });
    EXPECT_EQ(crashes, (std::vector<std::string>{"IO Loop Crash: the failure could not be described\n"}));
}

TEST(IoLoop, FailingCrashLogEndsTheLoopQuietly) {
    const auto fail_audio = []() -> std::unique_ptr<ControlLoopPorts> {
        throw std::runtime_error("CoInitialize failed");
    };
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};

    std::vector<std::string> crashes;
    io_loop(fail_audio, is_running, manual_open_mic, [&](const std::string& message) {
        if (crashes.empty()) {
            crashes.push_back("refused");
            throw std::bad_alloc();
        }
        crashes.push_back(message);
    });
    EXPECT_EQ(crashes,
              (std::vector<std::string>{"refused", "IO Loop Crash: the failure could not be described\n"}));

    int attempts = 0;
    EXPECT_NO_THROW(io_loop(fail_audio, is_running, manual_open_mic, [&](const std::string&) {
        ++attempts;
        throw 7;
    }));
    EXPECT_EQ(attempts, 2);
}

}  // namespace
}  // namespace tarvik
