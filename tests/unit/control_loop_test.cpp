#include "mute/control_loop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "mute/hotkey.h"
#include "mute/loop_inputs.h"
#include "mute/polling_loop_events.h"
#include "platform/fake/fake_capture_endpoints.h"
#include "platform/fake/fake_keyboard_state.h"
#include "platform/fake/fake_loop_events.h"
#include "platform/fake/fake_loop_timer.h"
#include "platform/fake/fake_session_notices.h"

namespace tarvik {
namespace {

// The loop's surroundings, scripted by the test: the settings record, and a log of every call the loop makes
// out.
class ScriptedPorts : public ControlLoopPorts {
  public:
    // Every read counts as a possible change, so the loop compares the info line's values every cycle.
    void read_settings(LoopSettings& settings) override {
        settings = read_loop_settings(config);
        settings.generation = ++generation;
    }
    void play_sound_safe(MuteState target) override { calls.push_back("sound " + state(target)); }
    void update_ui_state_safe(MuteState target) override { calls.push_back("show " + state(target)); }
    void update_info_label_safe() override { ++info_posts; }
    void take_commands(std::vector<platform::ControlVerb>& taken) override {
        taken.insert(taken.end(), verbs.begin(), verbs.end());
        verbs.clear();
    }
    void commands_applied(MuteState target) override { answers.push_back(target == MuteState::Muted); }

    static std::string state(MuteState target) { return target == MuteState::Muted ? "muted" : "open"; }

    SettingsRecord config = {{"hotkey", "f1"}, {"ptt_hotkey", "v"}, {"ptt_mode", false}};
    std::uint64_t generation = 0;
    std::vector<std::string> calls;
    int info_posts = 0;
    // The command line's verbs for the next cycle, and the states the cycles that took verbs answered.
    std::vector<platform::ControlVerb> verbs;
    std::vector<bool> answers;
};

// The loop's own devices for the cycle tests: a keyboard read at every key test (the polling events answer
// from its state), fake microphones and the session's notices.
class CycleInputs {
  public:
    CycleInputs()
        : CycleInputs(std::make_unique<fake::FakeKeyboardState>(),
                      std::make_unique<fake::FakeCaptureEndpoints>(),
                      std::make_unique<fake::FakeSessionNotices>()) {}

    fake::FakeKeyboardState& keyboard;
    fake::FakeCaptureEndpoints& endpoints;
    fake::FakeSessionNotices& session;
    LoopInputs inputs;

  private:
    CycleInputs(std::unique_ptr<fake::FakeKeyboardState> held_keys,
                std::unique_ptr<fake::FakeCaptureEndpoints> microphones,
                std::unique_ptr<fake::FakeSessionNotices> notices)
        : keyboard(*held_keys),
          endpoints(*microphones),
          session(*notices),
          inputs(platform::LoopDevices{
              std::move(microphones),
              std::make_unique<PollingLoopEvents>(
                  std::move(held_keys),
                  std::make_unique<fake::FakeLoopTimer>(std::chrono::milliseconds(CONTROL_LOOP_PERIOD_MS))),
              {},
              std::move(notices)}) {}
};

// The keys that hotkey strings of single keys name.
std::set<PhysicalKey> keys_named(const std::set<std::string>& hotkeys) {
    std::set<PhysicalKey> keys;
    for (const std::string& hotkey : hotkeys) {
        for (const KeyAlternatives& element : parse_hotkey(hotkey).value_or(Chord{})) {
            keys.insert(element.front());
        }
    }
    return keys;
}

class ControlLoopTest : public ::testing::Test {
  protected:
    ControlLoopTest() {
        devices.endpoints.on_apply = [this](MuteState target) {
            ports.calls.push_back("apply " + ScriptedPorts::state(target));
        };
    }

    void SetUp() override { loop.start(); }

    // One cycle with exactly the keys of these hotkeys held.
    void cycle_holding(const std::set<std::string>& hotkeys) {
        devices.keyboard.held = keys_named(hotkeys);
        loop.cycle();
    }

    ScriptedPorts ports;
    CycleInputs devices;
    std::atomic<bool> manual_open_mic{true};
    ControlLoop loop{ports, devices.inputs, manual_open_mic};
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

// The optional hotkeys, the release delay and taps over time. Each step is one cycle at its moment of the
// fake clock with exactly the keys of these hotkeys held; a step's target is what the microphones are after
// it. Hotkeys: toggle f1, push-to-talk v, mute f5, unmute f6, push-to-mute f7.
struct TimedStep {
    int at_ms;
    std::set<std::string> held;
    bool expect_muted;
};

struct TimedScenario {
    const char* name;
    SettingsRecord config;
    std::vector<TimedStep> steps;
};

void PrintTo(const TimedScenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class ControlLoopTimed : public ::testing::TestWithParam<TimedScenario> {
  protected:
    ControlLoopTimed() {
        auto owned_events = std::make_unique<fake::FakeLoopEvents>();
        events = owned_events.get();
        inputs = std::make_unique<LoopInputs>(platform::LoopDevices{
            std::make_unique<fake::FakeCaptureEndpoints>(), std::move(owned_events), {}, nullptr});
        loop = std::make_unique<ControlLoop>(ports, *inputs, manual_open_mic);
        loop->start();
    }

    // One cycle at `at_ms` with exactly the keys of these hotkeys held, as the system's state says.
    void cycle_at(int at_ms, const std::set<std::string>& hotkeys) {
        events->wait_until(events->start + std::chrono::milliseconds(at_ms));  // the script is empty
        events->system_held.reset();
        for (const PhysicalKey key : keys_named(hotkeys)) {
            events->system_held.set(key_index(key));
        }
        loop->cycle(true);
    }

    ScriptedPorts ports;
    fake::FakeLoopEvents* events;
    std::unique_ptr<LoopInputs> inputs;
    std::atomic<bool> manual_open_mic{false};
    std::unique_ptr<ControlLoop> loop;
};

TEST_P(ControlLoopTimed, TargetFollowsTheKeysOverTime) {
    ports.config = GetParam().config;
    for (const TimedStep& step : GetParam().steps) {
        cycle_at(step.at_ms, step.held);
        EXPECT_EQ(loop->last_target_mute(), mute_state_for(step.expect_muted))
            << "at " << step.at_ms << " ms";
    }
}

SettingsRecord with_options(SettingsRecord config, const SettingsRecord& options) {
    for (const auto& [key, value] : options.items()) {
        config[key] = value;
    }
    return config;
}

const SettingsRecord NEW_KEYS = {{"mute_hotkey", "f5"}, {"unmute_hotkey", "f6"}, {"ptm_hotkey", "f7"}};
const SettingsRecord TOGGLE_NEW_KEYS = with_options(TOGGLE_MODE, NEW_KEYS);
const SettingsRecord PTT_NEW_KEYS = with_options(PTT_MODE, NEW_KEYS);
const SettingsRecord PTT_DELAY = with_options(PTT_NEW_KEYS, {{"ptt_release_delay_ms", 150}});
const SettingsRecord PTT_TAPS = with_options(PTT_NEW_KEYS, {{"ptt_tap_toggles", true}});
const SettingsRecord PTT_TAPS_AND_DELAY =
    with_options(PTT_NEW_KEYS, {{"ptt_tap_toggles", true}, {"ptt_release_delay_ms", 150}});

INSTANTIATE_TEST_SUITE_P(
    MuteAndUnmuteKeys, ControlLoopTimed,
    ::testing::Values(
        TimedScenario{
            "MuteKeyClearsTheLatchWhateverItWas",
            TOGGLE_NEW_KEYS,
            {{0, {"f1"}, false}, {10, {}, false}, {20, {"f5"}, true}, {30, {}, true}, {40, {"f5"}, true}}},
        TimedScenario{"UnmuteKeySetsTheLatchWhateverItWas",
                      TOGGLE_NEW_KEYS,
                      {{0, {"f6"}, false}, {10, {}, false}, {20, {"f6"}, false}, {30, {"f1"}, true}}},
        TimedScenario{
            "HeldMuteKeyMutesOnceAndTheToggleStillWorks",
            TOGGLE_NEW_KEYS,
            {{0, {"f6"}, false}, {10, {"f5"}, true}, {20, {"f5", "f1"}, false}, {30, {"f5"}, false}}},
        TimedScenario{"UnmuteLatchesInPushToTalkModeAndMuteWaitsForTheRelease",
                      PTT_NEW_KEYS,
                      {{0, {"f6"}, false},
                       {10, {}, false},
                       {20, {"v"}, false},
                       {30, {"v", "f5"}, false},
                       {40, {}, true}}},
        TimedScenario{"SameKeyForMuteAndUnmuteEndsMuted",
                      with_options(TOGGLE_MODE, {{"mute_hotkey", "f5"}, {"unmute_hotkey", "f5"}}),
                      {{0, {"f1"}, false}, {10, {"f5"}, true}}},
        TimedScenario{
            "EmptyOrWrongOptionalKeysNeverFire",
            with_options(TOGGLE_MODE, {{"mute_hotkey", ""}, {"unmute_hotkey", 117}, {"ptm_hotkey", nullptr}}),
            {{0, {"f1"}, false}, {10, {"f1"}, false}, {20, {}, false}}},
        TimedScenario{"OptionalKeyThatDoesNotParseLeavesTheOthersWorking",
                      with_options(TOGGLE_MODE, {{"mute_hotkey", "f5+nosuchkey"}, {"unmute_hotkey", "f6"}}),
                      {{0, {"f6", "f5"}, false}, {10, {}, false}, {20, {"f1"}, true}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    PushToMute, ControlLoopTimed,
    ::testing::Values(
        TimedScenario{"MutesWhileHeldOverTheLatchThenReturnsToIt",
                      TOGGLE_NEW_KEYS,
                      {{0, {"f1"}, false}, {10, {"f7"}, true}, {30, {"f7"}, true}, {40, {}, false}}},
        TimedScenario{"WithTheLatchClearStaysMuted", TOGGLE_NEW_KEYS, {{0, {"f7"}, true}, {10, {}, true}}},
        TimedScenario{"MutesOverPushToTalkThenReturnsToIt",
                      PTT_NEW_KEYS,
                      {{0, {"v"}, false}, {10, {"v", "f7"}, true}, {20, {"v"}, false}, {30, {}, true}}},
        TimedScenario{"TogglePressWhileHeldLatchesForAfterTheRelease",
                      TOGGLE_NEW_KEYS,
                      {{0, {"f7"}, true}, {10, {"f7", "f1"}, true}, {20, {}, false}}},
        TimedScenario{"SameKeyAsPushToTalkMutes",
                      with_options(PTT_MODE, {{"ptm_hotkey", "v"}}),
                      {{0, {"v"}, true}, {10, {}, true}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    ReleaseDelay, ControlLoopTimed,
    ::testing::Values(
        TimedScenario{"KeepsTheMicrophonesOpenUntilItEnds",
                      PTT_DELAY,
                      {{0, {"v"}, false}, {400, {}, false}, {549, {}, false}, {550, {}, true}}},
        TimedScenario{"NewPressWithinItKeepsThemOpenAndStartsItAgainAtTheRelease",
                      PTT_DELAY,
                      {{0, {"v"}, false},
                       {400, {}, false},
                       {500, {"v"}, false},
                       {600, {}, false},
                       {700, {}, false},
                       {750, {}, true}}},
        TimedScenario{
            "PushToMuteIsNotDelayedAndReturnsToTheRunningDelay",
            PTT_DELAY,
            {{0, {"v"}, false}, {400, {}, false}, {450, {"f7"}, true}, {480, {}, false}, {550, {}, true}}},
        TimedScenario{"MuteKeyEndsIt",
                      PTT_DELAY,
                      {{0, {"v"}, false}, {400, {}, false}, {450, {"f5"}, true}, {460, {}, true}}},
        TimedScenario{"LatchedOpenNothingCloses",
                      PTT_DELAY,
                      {{0, {"f1"}, false}, {10, {"v"}, false}, {400, {}, false}, {600, {}, false}}},
        TimedScenario{"NoneOutsidePushToTalkMode",
                      with_options(TOGGLE_NEW_KEYS, {{"ptt_release_delay_ms", 150}}),
                      {{0, {"v"}, true}, {400, {}, true}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Taps, ControlLoopTimed,
    ::testing::Values(
        TimedScenario{
            "TapLatchesOpenAndTheNextTapCloses",
            PTT_TAPS,
            {{0, {"v"}, false}, {5, {}, false}, {1000, {}, false}, {2000, {"v"}, false}, {2005, {}, true}}},
        TimedScenario{"PressOfTheTapLimitOrLongerIsPushToTalk",
                      PTT_TAPS,
                      {{0, {"v"}, false}, {299, {"v"}, false}, {300, {}, true}}},
        TimedScenario{"HoldWhileLatchedByATapLeavesTheLatch",
                      PTT_TAPS,
                      {{0, {"v"}, false}, {5, {}, false}, {100, {"v"}, false}, {600, {}, false}}},
        TimedScenario{"TapThatClosesIsNotDelayedButAHoldIs",
                      PTT_TAPS_AND_DELAY,
                      {{0, {"v"}, false},
                       {5, {}, false},
                       {100, {"v"}, false},
                       {105, {}, true},
                       {200, {"v"}, false},
                       {700, {}, false},
                       {850, {}, true}}},
        TimedScenario{"PushToTalkKeyThatIsAlsoTheToggleInvertsOnce",
                      with_options(PTT_MODE, {{"ptt_hotkey", "f1"}, {"ptt_tap_toggles", true}}),
                      {{0, {"f1"}, false}, {5, {}, false}, {100, {"f1"}, false}, {105, {}, true}}},
        TimedScenario{"NoTapsOutsidePushToTalkMode",
                      with_options(TOGGLE_MODE, {{"ptt_tap_toggles", true}}),
                      {{0, {"v"}, true}, {5, {}, true}}},
        TimedScenario{"TapsOffByDefault", PTT_MODE, {{0, {"v"}, false}, {5, {}, true}}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(ControlLoopTimed, LeavingPushToTalkModeEndsTheDelayAndThePress) {
    ports.config = PTT_DELAY;
    cycle_at(0, {"v"});
    cycle_at(400, {});
    ASSERT_TRUE(loop->release_deadline());
    ports.config["ptt_mode"] = false;
    cycle_at(410, {});
    EXPECT_EQ(loop->last_target_mute(), MuteState::Muted);
    EXPECT_FALSE(loop->release_deadline()) << "no wake is left for a delay that no longer runs";
}

TEST_F(ControlLoopTimed, KeysOfEverySetHotkeyAreWatched) {
    ports.config =
        with_options(PTT_MODE, {{"mute_hotkey", "ctrl+f5"}, {"unmute_hotkey", "f6"}, {"ptm_hotkey", "f7"}});
    cycle_at(0, {});
    KeySet expected;
    for (const char* hotkey : {"f1", "v", "ctrl+f5", "f6", "f7"}) {
        expected |= keys_of(*parse_hotkey(hotkey));
    }
    EXPECT_EQ(events->watched, expected);
}

// The hotkeys as the settings' reading gives them to the loop: parsed there, once per read.
struct ReadHotkeyCase {
    const char* name;
    SettingsRecord config;
    bool expect_set;
    std::optional<Chord> expect_chord;
};

void PrintTo(const ReadHotkeyCase& read_case, std::ostream* out) {
    *out << read_case.name;
}

class ReadLoopSettingsHotkey : public ::testing::TestWithParam<ReadHotkeyCase> {};

TEST_P(ReadLoopSettingsHotkey, IsParsedWhereTheSettingsAreRead) {
    const LoopSettings settings = read_loop_settings(GetParam().config);
    EXPECT_EQ(settings.hotkey.is_set, GetParam().expect_set);
    EXPECT_EQ(settings.hotkey.chord, GetParam().expect_chord);
    EXPECT_EQ(settings.stored_hotkey, GetParam().config.value("hotkey", SettingsRecord()))
        << "the info line's value stays as stored";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadLoopSettingsHotkey,
    ::testing::Values(ReadHotkeyCase{"Absent", SettingsRecord::object(), false, std::nullopt},
                      ReadHotkeyCase{"Empty", {{"hotkey", ""}}, false, std::nullopt},
                      ReadHotkeyCase{"UpperCase", {{"hotkey", "Ctrl+F1"}}, true, parse_hotkey("ctrl+f1")},
                      ReadHotkeyCase{"UnknownName", {{"hotkey", "f1+nosuchkey"}}, true, std::nullopt},
                      ReadHotkeyCase{"Blank", {{"hotkey", " "}}, true, std::nullopt},
                      ReadHotkeyCase{"Number", {{"hotkey", 112}}, true, std::nullopt},
                      ReadHotkeyCase{"Null", {{"hotkey", nullptr}}, true, std::nullopt}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(ControlLoopTest, HotkeyThatDoesNotParseNeverFiresAndKeepsThePushToTalkKeyUntested) {
    ports.config = {{"hotkey", "f1+nosuchkey"}, {"ptt_hotkey", "v"}, {"ptt_mode", true}};
    const int reads = devices.keyboard.reads;
    cycle_holding({"f1", "v"});
    EXPECT_EQ(devices.keyboard.reads, reads) << "refused before the keyboard is asked";
    EXPECT_EQ(loop.last_target_mute(), MuteState::Muted);
}

TEST_F(ControlLoopTest, FailedToggleTestCountsAsReleaseAndSkipsThePushToTalkTest) {
    ports.config = PTT_MODE;
    cycle_holding({"f1"});
    ASSERT_EQ(loop.last_target_mute(), MuteState::Open);

    devices.keyboard.missing = {PhysicalKey::F1};  // the layout changed
    const int reads = devices.keyboard.reads;
    cycle_holding({"f1", "v"});
    EXPECT_EQ(devices.keyboard.reads, reads + 1) << "the push-to-talk key must not be tested";
    EXPECT_EQ(loop.last_target_mute(), MuteState::Open) << "a failure leaves the latch alone";

    devices.keyboard.missing.clear();
    cycle_holding({"f1"});
    EXPECT_EQ(loop.last_target_mute(), MuteState::Muted) << "still held after a failed test is a new press";
}

TEST_F(ControlLoopTest, FailedPushToTalkTestKeepsTheTogglePress) {
    ports.config = PTT_MODE;
    devices.keyboard.missing = {PhysicalKey::V};
    cycle_holding({"f1", "v"});
    EXPECT_TRUE(manual_open_mic);
    cycle_holding({"v"});
    EXPECT_EQ(loop.last_target_mute(), MuteState::Open) << "the latch holds the microphones open";
}

TEST_F(ControlLoopTest, HotkeyThatIsNotTextNeverFiresAndTheLoopGoesOn) {
    for (const SettingsRecord& bad_value : {SettingsRecord(), SettingsRecord(112), SettingsRecord::array()}) {
        ports.config = {{"hotkey", bad_value}, {"ptt_hotkey", "v"}, {"ptt_mode", true}};
        const int reads = devices.keyboard.reads;
        EXPECT_NO_THROW(cycle_holding({"v"}));
        EXPECT_EQ(devices.keyboard.reads, reads)
            << "an unusable toggle hotkey ends the key test before the ptt key";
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

    ports.config["ptt_release_delay_ms"] = 150;  // the optional settings are shown once set
    cycle_holding({});
    EXPECT_EQ(ports.info_posts, 5);
}

TEST_F(ControlLoopTest, UnchangedSettingsGenerationSkipsTheInfoComparisonButNotTheLatch) {
    struct StableSettings : ScriptedPorts {
        void read_settings(LoopSettings& settings) override {
            if (settings.generation == 0) {
                settings = read_loop_settings(config);
                settings.generation = 7;
            }
        }
    };
    StableSettings stable;
    CycleInputs stable_devices;
    ControlLoop stable_loop{stable, stable_devices.inputs, manual_open_mic};
    stable_loop.start();
    stable_loop.cycle();
    EXPECT_EQ(stable.info_posts, 1);
    stable_devices.keyboard.held = {PhysicalKey::F1};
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
    devices.endpoints.arrive("mic", true);
    cycle_holding({"f1"});
    EXPECT_EQ(devices.endpoints.takes, 2);
    EXPECT_EQ(devices.endpoints.sets, (std::vector<fake::FakeCaptureEndpoints::Set>{{"mic", false}}));
}

using S = platform::SessionNotice;

struct SessionStep {
    std::vector<S> notices;
    std::set<std::string> held = {};
    std::vector<platform::ControlVerb> verbs = {};
};

struct SessionScenario {
    const char* name;
    bool connected_at_start;
    std::vector<SessionStep> steps;
    // Every call the loop made out, from its start.
    std::vector<std::string> calls;
};

void PrintTo(const SessionScenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class ControlLoopSession : public ::testing::TestWithParam<SessionScenario> {};

TEST_P(ControlLoopSession, EndpointsAreSetOnlyInFrontAndAgainAfterAResumeAnUnlockOrAConnection) {
    const SessionScenario& scenario = GetParam();
    ScriptedPorts ports;
    CycleInputs devices;
    devices.endpoints.on_apply = [&](MuteState target) {
        ports.calls.push_back("apply " + ports.state(target));
    };
    devices.session.connected = scenario.connected_at_start;
    std::atomic<bool> manual_open_mic{false};
    ControlLoop loop(ports, devices.inputs, manual_open_mic);
    loop.start();
    for (const SessionStep& step : scenario.steps) {
        devices.session.notices = step.notices;
        devices.keyboard.held = keys_named(step.held);
        ports.verbs = step.verbs;
        loop.cycle();
    }
    EXPECT_EQ(ports.calls, scenario.calls);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ControlLoopSession,
    ::testing::Values(
        SessionScenario{"ResumeAndUnlockApplyTheTargetAgainWithoutSoundOrDisplay",
                        true,
                        {{{}, {"f1"}}, {{S::Resumed}}, {{S::Locked}}, {{S::Unlocked}}},
                        {"apply muted", "show muted", "sound muted", "apply open", "sound open", "show open",
                         "apply open", "apply open"}},
        SessionScenario{"StartInTheBackgroundTouchesNoEndpointUntilConnected",
                        false,
                        {{{S::Resumed}}, {{S::Unlocked}}, {{S::Connected}}, {{S::Resumed}}},
                        {"show muted", "sound muted", "apply muted", "apply muted"}},
        SessionScenario{
            "PressAndVerbsInTheBackgroundAreShownAndAppliedOnceConnected",
            true,
            {{{S::Disconnected}, {"f1"}}, {{}, {}, {V::Mute}}, {{}, {}, {V::Unmute}}, {{S::Connected}}},
            {"apply muted", "show muted", "sound muted", "sound open", "show open", "sound muted",
             "show muted", "sound open", "show open", "apply open"}},
        SessionScenario{"ChangeInTheCycleOfAConnectionIsAppliedOnce",
                        false,
                        {{{S::Connected}, {"f1"}}},
                        {"show muted", "sound muted", "apply open", "sound open", "show open"}},
        SessionScenario{
            "NoticesOfOneTakeCountInTheirOrder",
            true,
            {{{S::Connected, S::Disconnected}}, {{S::Resumed}}, {{S::Disconnected, S::Connected}}},
            {"apply muted", "show muted", "sound muted", "apply muted"}}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(ControlLoopSessionChanges, InTheBackgroundChangesAreLeftToTheUserInFrontAndAnsweredOnceConnected) {
    ScriptedPorts ports;
    CycleInputs devices;
    std::atomic<bool> manual_open_mic{false};
    ControlLoop loop(ports, devices.inputs, manual_open_mic);
    devices.endpoints.mics = {{"mic1", false}};
    loop.start();
    devices.session.notices = {S::Disconnected};
    loop.cycle();
    const int takes = devices.endpoints.takes;
    devices.endpoints.change_from_outside("mic1", false);
    devices.endpoints.arrive("mic2", false);
    loop.cycle();
    EXPECT_EQ(devices.endpoints.mics, (std::map<std::string, bool>{{"mic1", false}, {"mic2", false}}));
    EXPECT_EQ(devices.endpoints.takes, takes)
        << "nothing is taken, so an adapter's upkeep sets nothing either";

    devices.session.notices = {S::Connected};
    loop.cycle();
    EXPECT_EQ(devices.endpoints.mics, (std::map<std::string, bool>{{"mic1", true}, {"mic2", true}}));
    EXPECT_TRUE(devices.endpoints.reported.empty()) << "what came in the background is taken after the apply";
}

// The loop's outward calls as the program makes them, with the settings re-read only when their generation
// moved. Each cycle is noted with its time on the fake clock of `events`, when there is one.
class EventPorts : public ControlLoopPorts {
  public:
    void read_settings(LoopSettings& settings) override {
        cycles.push_back(events != nullptr ? events->elapsed().count() : 0);
        if (on_cycle) {
            on_cycle();
        }
        if (settings.generation != generation) {
            settings = read_loop_settings(config);
            settings.generation = generation;
            ++settings_taken;
        }
    }
    void play_sound_safe(MuteState) override {}
    void update_ui_state_safe(MuteState) override {}
    void update_info_label_safe() override {}

    SettingsRecord config = TOGGLE_MODE;
    std::uint64_t generation = 1;
    int settings_taken = 0;
    std::vector<long long> cycles;
    fake::FakeLoopEvents* events = nullptr;
    std::function<void()> on_cycle;
};

// The loop as the program runs it: the real key test over fake key events on a fake clock, and fake
// microphones. The devices belong to the loop, which ends them when it returns, so what the test looks at
// after the run is what they held when the loop went idle at the end of its script.
class IoLoopTest : public ::testing::Test {
  protected:
    using Kind = fake::FakeLoopHappening::Kind;
    using Happening = fake::FakeLoopHappening;

    IoLoopTest() {
        auto owned_events = std::make_unique<fake::FakeLoopEvents>();
        auto owned_endpoints = std::make_unique<fake::FakeCaptureEndpoints>();
        auto owned_session = std::make_unique<fake::FakeSessionNotices>();
        events = owned_events.get();
        endpoints = owned_endpoints.get();
        session = owned_session.get();
        ports.events = events;
        endpoints->mics = {{"mic1", false}, {"mic2", false}};
        endpoints->on_apply = [this](MuteState target) { applies.push_back(target == MuteState::Muted); };
        events->on_idle = [this] {
            mics_at_end = endpoints->mics;
            reads_at_end = events->reads;
            waits_at_end = events->waits;
            toggle_watches_at_end = events->toggle_watches;
            is_running = false;
        };
        devices = {std::move(owned_endpoints), std::move(owned_events), {}, std::move(owned_session)};
    }

    // Runs the loop until its script is done and it waits with no deadline.
    void run() {
        io_loop(
            ports, [this] { return std::move(devices); },
            [this](std::shared_ptr<platform::LoopWakeUp> wake_up) {
                wake_up_handed_out = std::move(wake_up);
                cycles_before_wake_up = ports.cycles.size();
            },
            is_running, manual_open_mic, [this](const std::string& message) { crashes.push_back(message); });
    }

    static std::chrono::milliseconds ms(int count) { return std::chrono::milliseconds(count); }

    EventPorts ports;
    fake::FakeLoopEvents* events;
    fake::FakeCaptureEndpoints* endpoints;
    fake::FakeSessionNotices* session;
    platform::LoopDevices devices;
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    std::vector<bool> applies;
    std::shared_ptr<platform::LoopWakeUp> wake_up_handed_out;
    std::size_t cycles_before_wake_up = 0;
    std::map<std::string, bool> mics_at_end;
    std::vector<fake::FakeLoopEvents::Read> reads_at_end;
    std::vector<std::optional<std::chrono::milliseconds>> waits_at_end;
    std::vector<std::optional<Chord>> toggle_watches_at_end;
};

const auto NO_WAKE_UP = [](std::shared_ptr<platform::LoopWakeUp>) {};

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
        events->system_held.set(key_index(key));
    }
    events->script.assign(wake_case.script.begin(), wake_case.script.end());
    run();
    EXPECT_EQ(ports.cycles, wake_case.cycles_at);
    std::vector<long long> verified_at;
    for (const auto& read : reads_at_end) {
        if (read.verify && (verified_at.empty() || verified_at.back() != read.at.count())) {
            verified_at.push_back(read.at.count());
        }
    }
    EXPECT_EQ(verified_at, wake_case.verified_at);
    EXPECT_EQ(mics_at_end.at("mic1"), wake_case.muted_at_end);
    EXPECT_FALSE(waits_at_end.back()) << "asleep with nothing held: no deadline";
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

// Presses that the system reports as a whole (an elevated window in front hides the keys), alone and
// beside the key test's view of the same press.
INSTANTIATE_TEST_SUITE_P(
    WholePresses, IoLoopWakes,
    ::testing::Values(
        WakeCase{"EachTogglesWithNothingToVerify",
                 TOGGLE_MODE,
                 {},
                 {{10ms, K::WholeTogglePress}, {100ms, K::WholeTogglePress}},
                 {0, 10, 100},
                 {},
                 true},
        WakeCase{"SeenByTheKeysTooTogglesOnce",
                 TOGGLE_MODE,
                 {},
                 {{10ms, K::KeyDown, P::F1}, {12ms, K::WholeTogglePress}, {15ms, K::KeyUp, P::F1}},
                 {0, 10, 12, 15},
                 {},
                 false},
        WakeCase{"JustAfterTheKeysWereLetGoIsTheSamePress",
                 TOGGLE_MODE,
                 {},
                 {{10ms, K::KeyDown, P::F1}, {15ms, K::KeyUp, P::F1}, {17ms, K::WholeTogglePress}},
                 {0, 10, 15, 17},
                 {},
                 false},
        WakeCase{"LongAfterAPressOfTheKeysIsANewPress",
                 TOGGLE_MODE,
                 {},
                 {{10ms, K::KeyDown, P::F1}, {15ms, K::KeyUp, P::F1}, {1s, K::WholeTogglePress}},
                 {0, 10, 15, 1000},
                 {},
                 true},
        WakeCase{"LatchesInPushToTalkMode", PTT_MODE, {}, {{10ms, K::WholeTogglePress}}, {0, 10}, {}, false}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The optional hotkeys, the release delay and taps as events bring them: no cycle of their own at idle, and
// the delay's end is one wake.
INSTANTIATE_TEST_SUITE_P(OptionalHotkeys, IoLoopWakes,
                         ::testing::Values(WakeCase{"SetButIdleRunNoCycle",
                                                    with_options(PTT_TAPS_AND_DELAY,
                                                                 {{"ptt_release_delay_ms", 2000}}),
                                                    {},
                                                    {},
                                                    {0},
                                                    {},
                                                    true},
                                           WakeCase{"MuteKeyWakesAndMutes",
                                                    TOGGLE_NEW_KEYS,
                                                    {},
                                                    {{10ms, K::KeyDown, P::F6},
                                                     {15ms, K::KeyUp, P::F6},
                                                     {50ms, K::KeyDown, P::F5},
                                                     {55ms, K::KeyUp, P::F5}},
                                                    {0, 10, 15, 50, 55},
                                                    {},
                                                    true},
                                           WakeCase{"ReleaseDelayEndsInOneWakeAtItsDeadline",
                                                    PTT_DELAY,
                                                    {},
                                                    {{10ms, K::KeyDown, P::V}, {45ms, K::KeyUp, P::V}},
                                                    {0, 10, 30, 45, 195},
                                                    {30},
                                                    true},
                                           WakeCase{"PressWithinTheDelayMovesItsWake",
                                                    PTT_DELAY,
                                                    {},
                                                    {{10ms, K::KeyDown, P::V},
                                                     {15ms, K::KeyUp, P::V},
                                                     {100ms, K::KeyDown, P::V},
                                                     {105ms, K::KeyUp, P::V}},
                                                    {0, 10, 15, 100, 105, 255},
                                                    {},
                                                    true},
                                           WakeCase{"TapOfFiveMillisecondsLatchesOpen",
                                                    PTT_TAPS,
                                                    {},
                                                    {{10ms, K::KeyDown, P::V}, {15ms, K::KeyUp, P::V}},
                                                    {0, 10, 15},
                                                    {},
                                                    false},
                                           WakeCase{"PushToMuteVerifiesWhileHeld",
                                                    TOGGLE_NEW_KEYS,
                                                    {},
                                                    {{10ms, K::KeyDown, P::F1},
                                                     {15ms, K::KeyUp, P::F1},
                                                     {20ms, K::KeyDown, P::F7},
                                                     {45ms, K::KeyUp, P::F7}},
                                                    {0, 10, 15, 20, 40, 45},
                                                    {40},
                                                    false}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

TEST_F(IoLoopTest, ReleaseDelayIsOneDeadlineOfTheWaitNeverAPeriod) {
    ports.config = PTT_DELAY;
    events->script = {{10ms, K::KeyDown, P::V}, {15ms, K::KeyUp, P::V}};
    run();
    EXPECT_EQ(waits_at_end, (std::vector<std::optional<std::chrono::milliseconds>>{std::nullopt, ms(30),
                                                                                   ms(165), std::nullopt}))
        << "asleep after the start, then the verify while held, the delay's end, and asleep again";
    EXPECT_EQ(applies, (std::vector<bool>{true, false, true}));
}

// The fake microphones change inside the wait, as the sound server's notices would.
TEST_F(IoLoopTest, MicrophoneOpenedFromOutsideWhileMutedIsMutedAgain) {
    events->script = {
        {10ms, K::EndpointChange, P::F1, [&] { endpoints->change_from_outside("mic2", false); }},
        {20ms, K::EndpointChange, P::F1, [&] { endpoints->arrive("mic3", false); }},
    };
    run();
    EXPECT_EQ(ports.cycles, (std::vector<long long>{0, 10, 20}));
    EXPECT_EQ(mics_at_end, (std::map<std::string, bool>{{"mic1", true}, {"mic2", true}, {"mic3", true}}));
}

TEST_F(IoLoopTest, MicrophoneMutedFromOutsideWhileOpenStaysMuted) {
    events->script = {
        {10ms, K::KeyDown, P::F1},
        {15ms, K::KeyUp, P::F1},
        {30ms, K::EndpointChange, P::F1, [&] { endpoints->change_from_outside("mic2", true); }},
        {40ms, K::EndpointChange, P::F1, [&] { endpoints->arrive("mic3", true); }},
    };
    run();
    EXPECT_EQ(ports.cycles, (std::vector<long long>{0, 10, 15, 30, 40}));
    EXPECT_EQ(mics_at_end, (std::map<std::string, bool>{{"mic1", false}, {"mic2", true}, {"mic3", false}}))
        << "an arrival gets the open state; a microphone muted from outside is left muted";
}

TEST_F(IoLoopTest, SettingsSaveWakesTheLoopWhichTakesTheNewHotkeysOnce) {
    const auto save = [&] {
        ports.config["hotkey"] = "f2";
        ++ports.generation;
    };
    events->script = {
        {10ms, K::WakeUp, P::F1, save}, {20ms, K::KeyDown, P::F1},  // no longer a hotkey's key
        {25ms, K::KeyUp, P::F1},        {30ms, K::KeyDown, P::F2}, {35ms, K::KeyUp, P::F2},
    };
    run();
    EXPECT_EQ(ports.cycles, (std::vector<long long>{0, 10, 30, 35}));
    EXPECT_EQ(ports.settings_taken, 2) << "read at the first cycle and once after the save";
    EXPECT_EQ(applies, (std::vector<bool>{true, false})) << "the save itself sets no endpoint";
    EXPECT_EQ(toggle_watches_at_end,
              (std::vector<std::optional<Chord>>{parse_hotkey("f1"), parse_hotkey("f2")}))
        << "the events are told each new toggle hotkey once";
    EXPECT_FALSE(mics_at_end.at("mic1"));
}

TEST_F(IoLoopTest, RetriesRunOnlyWhileTheSoundServerIsAway) {
    endpoints->now = [events = events] { return events->now(); };
    endpoints->server_away = true;
    events->script = {
        {250ms, K::EndpointChange, P::F1, [&] { endpoints->server_away = false; }},
    };
    run();
    EXPECT_EQ(ports.cycles, (std::vector<long long>{0, 100, 200, 250}));
}

// A microphone that came back open from sleep sends no change: only the resume says so.
TEST_F(IoLoopTest, ResumeWakesTheLoopWhichMutesAgainWhatCameBackOpen) {
    events->script = {
        {10ms, K::SessionNotice, P::F1,
         [&] {
             endpoints->mics["mic1"] = false;
             session->notices.push_back(platform::SessionNotice::Resumed);
         }},
    };
    run();
    EXPECT_EQ(ports.cycles, (std::vector<long long>{0, 10}));
    EXPECT_EQ(applies, (std::vector<bool>{true, true}));
    EXPECT_EQ(mics_at_end, (std::map<std::string, bool>{{"mic1", true}, {"mic2", true}}));
}

TEST_F(IoLoopTest, InTheBackgroundTheEndpointsRetriesWakeNothing) {
    endpoints->now = [events = events] { return events->now(); };
    endpoints->server_away = true;
    endpoints->retry_at = events->now() + fake::FakeCaptureEndpoints::RETRY_PERIOD;
    session->connected = false;
    // A retry that is waited for but never taken would be due at every wait.
    ports.on_cycle = [&] { is_running = ports.cycles.size() < 5; };
    run();
    EXPECT_EQ(ports.cycles, (std::vector<long long>{0}));
    EXPECT_TRUE(applies.empty());
    EXPECT_FALSE(waits_at_end.back());
}

TEST_F(IoLoopTest, WakeUpIsHandedOutOnceTheEventsExistBeforeTheFirstCycle) {
    const std::shared_ptr<platform::LoopWakeUp> events_wake_up = events->wake;
    run();
    EXPECT_EQ(wake_up_handed_out, events_wake_up);
    EXPECT_EQ(cycles_before_wake_up, 0u) << "a save after the hand-out must wake a loop that has not cycled";
    EXPECT_EQ(applies, (std::vector<bool>{true})) << "and before the start's mute";
}

TEST(IoLoop, PollingDevicesCycleEveryPeriodAndSayWhyOnce) {
    auto keyboard = std::make_unique<fake::FakeKeyboardState>();
    auto* keys = keyboard.get();
    auto timer = std::make_unique<fake::FakeLoopTimer>(std::chrono::milliseconds(CONTROL_LOOP_PERIOD_MS));
    auto* timer_seen = timer.get();
    auto microphones = std::make_unique<fake::FakeCaptureEndpoints>();
    auto* mics = microphones.get();
    mics->mics = {{"mic1", false}};
    EventPorts seen;
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    std::vector<bool> muted_after_waits;
    // A press held over the second wait only: a poll sees it, and its release, without any event.
    timer_seen->on_wait = [&] {
        muted_after_waits.push_back(mics->mics.at("mic1"));
        keys->held =
            timer_seen->waits == 2 ? std::set<PhysicalKey>{PhysicalKey::F1} : std::set<PhysicalKey>{};
        is_running = timer_seen->waits < 4;
    };
    io_loop(
        seen,
        [&] {
            return platform::LoopDevices{
                std::move(microphones),
                std::make_unique<PollingLoopEvents>(std::move(keyboard), std::move(timer)),
                "the X server lacks XInput 2.1"};
        },
        NO_WAKE_UP, is_running, manual_open_mic,
        [&](const std::string& message) { crashes.push_back(message); });
    EXPECT_EQ(seen.cycles.size(), 4u) << "a cycle after every period, with nothing happening";
    EXPECT_EQ(muted_after_waits, (std::vector<bool>{true, true, false, false}));
    EXPECT_EQ(crashes,
              (std::vector<std::string>{"Key events unavailable, the control loop polls the keyboard "
                                        "every 20 ms: the X server lacks XInput 2.1\n"}));
}

TEST(IoLoop, FailureOutsideTheKeyTestEndsTheLoopWithACrashEntry) {
    struct BrokenEndpoints final : platform::CaptureEndpoints {
        void apply_mute(MuteState) override { throw std::runtime_error("endpoint list broke"); }
        std::vector<platform::EndpointChange> take_changes() override { return {}; }
        void set_mute(const platform::EndpointId&, MuteState) override {}
    };
    EventPorts ports;
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    io_loop(
        ports,
        [] {
            return platform::LoopDevices{
                std::make_unique<BrokenEndpoints>(), std::make_unique<fake::FakeLoopEvents>(), {}};
        },
        NO_WAKE_UP, is_running, manual_open_mic,
        [&](const std::string& message) { crashes.push_back(message); });
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].rfind("IO Loop Crash: endpoint list broke\n", 0), 0u) << crashes[0];
    EXPECT_NE(crashes[0].find("std::runtime_error: endpoint list broke\n"), std::string::npos) << crashes[0];
    EXPECT_EQ(crashes[0].back(), '\n');
}

TEST_F(IoLoopTest, WaitTheSystemRefusesEndsTheLoopAfterTheStartMute) {
    events->refuse_wait = true;
    run();
    EXPECT_EQ(applies, (std::vector<bool>{true}));
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].rfind("IO Loop Crash: the wait was refused\n", 0), 0u) << crashes[0];
}

TEST(IoLoop, FailureToReachTheAudioSystemEndsTheLoopBeforeAnything) {
    EventPorts ports;
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};
    std::vector<std::string> crashes;
    bool handed_out = false;
    io_loop(
        ports, []() -> platform::LoopDevices { throw std::runtime_error("CoInitialize failed"); },
        [&](std::shared_ptr<platform::LoopWakeUp>) { handed_out = true; }, is_running, manual_open_mic,
        [&](const std::string& message) { crashes.push_back(message); });
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].rfind("IO Loop Crash: CoInitialize failed\n", 0), 0u);
    EXPECT_FALSE(handed_out);
    EXPECT_TRUE(ports.cycles.empty());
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
    EventPorts ports;
    io_loop(
        ports, []() -> platform::LoopDevices { throw UnreadableFailure(); }, NO_WAKE_UP, is_running,
        manual_open_mic, [&](const std::string& message) { crashes.push_back(message); });
    EXPECT_EQ(crashes, (std::vector<std::string>{"IO Loop Crash: the failure could not be described\n"}));
}

TEST(IoLoop, FailingCrashLogEndsTheLoopQuietly) {
    const auto fail_audio = []() -> platform::LoopDevices {
        throw std::runtime_error("CoInitialize failed");
    };
    EventPorts ports;
    std::atomic<bool> is_running{true};
    std::atomic<bool> manual_open_mic{false};

    std::vector<std::string> crashes;
    io_loop(ports, fail_audio, NO_WAKE_UP, is_running, manual_open_mic, [&](const std::string& message) {
        if (crashes.empty()) {
            crashes.push_back("refused");
            throw std::bad_alloc();
        }
        crashes.push_back(message);
    });
    EXPECT_EQ(crashes,
              (std::vector<std::string>{"refused", "IO Loop Crash: the failure could not be described\n"}));

    int attempts = 0;
    EXPECT_NO_THROW(
        io_loop(ports, fail_audio, NO_WAKE_UP, is_running, manual_open_mic, [&](const std::string&) {
            ++attempts;
            throw 7;
        }));
    EXPECT_EQ(attempts, 2);
}

}  // namespace
}  // namespace tarvik
