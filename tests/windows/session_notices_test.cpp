#include <windows.h>
// windows.h first: wtsapi32.h relies on its types.
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_core_audio.h"
#include "mute/control_loop.h"
#include "mute/loop_inputs.h"
#include "platform/windows/audio/capture_endpoints_core_audio.h"
#include "platform/windows/keys/loop_events_win32.h"
#include "platform/windows/system/session_notices_win32.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using fakes::MuteCall;

// Wine sends neither the power broadcast nor the session's changes: the tests send the window what Windows
// would.
struct SentMessage {
    const char* name;
    UINT message;
    WPARAM wparam;
    std::vector<SessionNotice> notices;
    // Whether the keyboard hook is to be put in place again.
    bool input_may_be_lost;
};

void PrintTo(const SentMessage& sent, std::ostream* out) {
    *out << sent.name;
}

class WindowsSessionNoticesMessages : public ::testing::TestWithParam<SentMessage> {};

TEST_P(WindowsSessionNoticesMessages, EachMessageIsItsNoticeAndWakesTheLoop) {
    const SentMessage& sent = GetParam();
    WindowsSessionNotices notices;
    std::atomic<int> reinstalls{0};
    notices.when_input_may_be_lost([&] { ++reinstalls; });
    SendMessageW(notices.window(), sent.message, sent.wparam, 0);
    EXPECT_EQ(WaitForSingleObject(notices.notice_event(), 0) == WAIT_OBJECT_0, !sent.notices.empty());
    EXPECT_EQ(notices.take_notices(), sent.notices);
    EXPECT_TRUE(notices.take_notices().empty()) << "each notice is taken once";
    EXPECT_EQ(reinstalls, sent.input_may_be_lost ? 1 : 0);
}

using N = SessionNotice;

INSTANTIATE_TEST_SUITE_P(
    Table, WindowsSessionNoticesMessages,
    ::testing::Values(
        SentMessage{"ResumeAutomatic", WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, {N::Resumed}, true},
        SentMessage{"ResumeByTheUser", WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, {N::Resumed}, true},
        SentMessage{"SuspendSaysNothing", WM_POWERBROADCAST, PBT_APMSUSPEND, {}, false},
        SentMessage{"Lock", WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, {N::Locked}, false},
        SentMessage{"Unlock", WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, {N::Unlocked}, true},
        SentMessage{"ConsoleConnect", WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, {N::Connected}, true},
        SentMessage{"RemoteConnect", WM_WTSSESSION_CHANGE, WTS_REMOTE_CONNECT, {N::Connected}, true},
        SentMessage{
            "ConsoleDisconnect", WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT, {N::Disconnected}, false},
        SentMessage{
            "RemoteDisconnect", WM_WTSSESSION_CHANGE, WTS_REMOTE_DISCONNECT, {N::Disconnected}, false},
        SentMessage{"LogonSaysNothing", WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, {}, false}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

TEST(WindowsSessionNotices, ASessionWithADesktopIsConnectedAndAClosingTaskManagerEndsNothing) {
    WindowsSessionNotices notices;
    EXPECT_TRUE(notices.is_connected());
    SendMessageW(notices.window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(IsWindow(notices.window()));
    SendMessageW(notices.window(), WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, 0);
    EXPECT_EQ(notices.take_notices(), std::vector<SessionNotice>{N::Unlocked});
}

// No hotkey: other tests' injected keys, which reach every hook on the desktop, must not wake this loop.
class QuietPorts final : public ControlLoopPorts {
  public:
    void read_settings(LoopSettings& settings) override {
        if (settings.generation == 0) {
            settings = read_loop_settings({{"hotkey", ""}, {"ptt_hotkey", ""}, {"ptt_mode", false}});
            settings.generation = 1;
        }
    }
    void play_sound_safe(MuteState) override {}
    void update_ui_state_safe(MuteState) override {}
    void update_info_label_safe() override {}
};

// The real window, wait and endpoints, over a fake Core Audio: what Windows would send reaches the loop's
// wait, and the loop's cycle sets the fake microphone.
class SessionNoticesLoopTest : public ::testing::Test {
  protected:
    SessionNoticesLoopTest() {
        mic = &system.add_device({.id = L"mic"});
        auto endpoints = std::make_unique<WindowsCaptureEndpoints>(
            [this]() -> ComPtr<IMMDeviceEnumerator> { return ComPtr<IMMDeviceEnumerator>::share(&system); });
        auto session = std::make_unique<WindowsSessionNotices>();
        window = session->window();
        auto events = std::make_unique<WindowsLoopEvents>(endpoints->change_event(), session->notice_event());
        inputs = std::make_unique<LoopInputs>(
            LoopDevices{std::move(endpoints), std::move(events), {}, std::move(session)});
        loop = std::make_unique<ControlLoop>(ports, *inputs, manual_open_mic);
        loop->start();
    }

    // Sends what Windows would, then runs the loop's wait and, once it ended early, its cycle. The set calls
    // that cycle made.
    std::vector<MuteCall> cycle_after(UINT message, WPARAM wparam) {
        SendMessageW(window, message, wparam, 0);
        return cycle_after_wake();
    }

    std::vector<MuteCall> cycle_after_wake() {
        system.mute_log.clear();
        const auto start = std::chrono::steady_clock::now();
        inputs->events().wait_until(start + 5s);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 4s) << "the notice ended the wait";
        loop->cycle();
        return system.mute_log;
    }

    fakes::FakeEnumerator system;
    fakes::FakeDevice* mic = nullptr;
    HWND window = nullptr;
    QuietPorts ports;
    std::atomic<bool> manual_open_mic{false};
    std::unique_ptr<LoopInputs> inputs;
    std::unique_ptr<ControlLoop> loop;
};

TEST_F(SessionNoticesLoopTest, ResumeAndUnlockMuteAgainWhatCameBackOpen) {
    const std::vector<MuteCall> muted{{L"mic", true}};
    EXPECT_EQ(cycle_after(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC), muted);
    EXPECT_EQ(cycle_after(WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK), muted);
    EXPECT_TRUE(cycle_after(WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK).empty());
}

TEST_F(SessionNoticesLoopTest, DisconnectedSessionLeavesWhatTheUserInFrontOpensUntilItIsConnectedAgain) {
    EXPECT_TRUE(cycle_after(WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT).empty());
    std::thread([&] { mic->volume().report_mute(false); }).join();
    EXPECT_TRUE(cycle_after_wake().empty()) << "another session's user opened it";

    const std::vector<MuteCall> set = cycle_after(WM_WTSSESSION_CHANGE, WTS_REMOTE_CONNECT);
    ASSERT_FALSE(set.empty());
    EXPECT_EQ(set.front(), (MuteCall{L"mic", true}));
    EXPECT_EQ(set.back(), (MuteCall{L"mic", true}));
}

}  // namespace
}  // namespace tarvik::platform
