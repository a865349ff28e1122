#include <gtest/gtest.h>

#include <objbase.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fake_core_audio.h"
#include "mute/endpoint_changes.h"
#include "platform/windows/audio/capture_endpoints_core_audio.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using fakes::DeviceSetup;
using fakes::FakeEnumerator;
using fakes::MuteCall;

class WindowsCaptureEndpointsTest : public ::testing::Test {
  protected:
    WindowsCaptureEndpoints& endpoints() {
        if (!endpoints_) {
            endpoints_ = std::make_unique<WindowsCaptureEndpoints>(
                [this]() -> ComPtr<IMMDeviceEnumerator> {
                    ++enumerators_made;
                    return unreachable ? nullptr : ComPtr<IMMDeviceEnumerator>::share(&system);
                },
                [this] { return now; });
        }
        return *endpoints_;
    }

    // Whatever a test did, the object must have given back every reference it took, once it is gone.
    void TearDown() override {
        endpoints_.reset();
        EXPECT_EQ(system.registered_client, nullptr) << "the listener is unregistered";
        EXPECT_EQ(system.outstanding_references(), 0);
        for (const auto& device : system.devices()) {
            EXPECT_EQ(device->outstanding_references(), 0);
            for (const auto& volume : device->volumes()) {
                EXPECT_EQ(volume->outstanding_references(), 0);
                EXPECT_EQ(volume->registered_callback, nullptr) << "every volume notification unregistered";
            }
        }
        for (const auto& collection : system.collections()) {
            EXPECT_EQ(collection->outstanding_references(), 0);
        }
    }

    // Whether the loop would be woken now; takes the signal.
    bool woken() { return WaitForSingleObject(endpoints().change_event(), 0) == WAIT_OBJECT_0; }

    FakeEnumerator system;
    bool unreachable = false;
    int enumerators_made = 0;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};

  private:
    std::unique_ptr<WindowsCaptureEndpoints> endpoints_;
};

TEST_F(WindowsCaptureEndpointsTest, EveryActiveMicrophoneThenTheDefaultOnceMore) {
    system.add_device({.id = L"mic1"});
    system.add_device({.id = L"speaker", .flow = eRender});
    system.add_device({.id = L"unplugged", .state = DEVICE_STATE_UNPLUGGED});
    system.add_device({.id = L"disabled", .state = DEVICE_STATE_DISABLED});
    system.add_device({.id = L"mic2"});
    system.default_capture_id = L"mic2";

    endpoints().apply_mute(MuteState::Muted);
    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"mic1", true}, {L"mic2", true}, {L"mic2", true}}));

    system.mute_log.clear();
    endpoints().apply_mute(MuteState::Open);
    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"mic1", false}, {L"mic2", false}, {L"mic2", false}}));
}

TEST_F(WindowsCaptureEndpointsTest, ListIsTakenAnewForEveryApply) {
    system.add_device({.id = L"mic1"});
    endpoints().apply_mute(MuteState::Muted);

    system.add_device({.id = L"plugged in later"});
    system.mute_log.clear();
    endpoints().apply_mute(MuteState::Muted);

    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"mic1", true}, {L"plugged in later", true}}));
    EXPECT_GE(enumerators_made, 2) << "a fresh enumerator for each apply";
}

TEST_F(WindowsCaptureEndpointsTest, FailingEndpointIsSkippedAndTheOthersAreStillSet) {
    system.add_device({.id = L"item fails"});
    system.add_device({.id = L"activation fails", .activation_fails = true});
    system.add_device({.id = L"set mute fails", .set_mute_result = E_FAIL});
    system.add_device({.id = L"mic"});
    system.failing_items = {L"item fails"};
    system.default_capture_id = L"activation fails";

    endpoints().apply_mute(MuteState::Muted);

    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"set mute fails", true}, {L"mic", true}}));
}

TEST_F(WindowsCaptureEndpointsTest, NoMicrophoneAndNoDefaultDoesNothing) {
    system.add_device({.id = L"speaker", .flow = eRender});
    endpoints().apply_mute(MuteState::Muted);
    EXPECT_TRUE(system.mute_log.empty());
    EXPECT_EQ(system.default_lookups, 1);
}

TEST_F(WindowsCaptureEndpointsTest, FailedEnumerationEndsTheWalkBeforeTheDefault) {
    system.add_device({.id = L"mic"});
    system.default_capture_id = L"mic";
    system.enumeration_fails = true;

    endpoints().apply_mute(MuteState::Muted);

    EXPECT_TRUE(system.mute_log.empty());
    EXPECT_EQ(system.default_lookups, 0);
}

TEST_F(WindowsCaptureEndpointsTest, UnreachableAudioSystemIsAbsorbed) {
    system.add_device({.id = L"mic"});
    unreachable = true;
    endpoints().apply_mute(MuteState::Muted);
    answer_endpoint_changes(endpoints(), MuteState::Muted);
    EXPECT_TRUE(system.mute_log.empty());
}

// The system calls the listener on a thread of its own; the muting waits for the loop's next cycle.
TEST_F(WindowsCaptureEndpointsTest, MicrophoneThatBecomesActiveGetsTheCurrentStateAtTheNextCycle) {
    endpoints().apply_mute(MuteState::Muted);
    ASSERT_EQ(system.registered_client, &endpoints().arrival_listener());

    system.add_device({.id = L"new mic"});
    std::thread([&] {
        system.registered_client->OnDeviceStateChanged(L"new mic", DEVICE_STATE_ACTIVE);
    }).join();
    EXPECT_TRUE(system.mute_log.empty()) << "no endpoint work on the notification thread";

    answer_endpoint_changes(endpoints(), MuteState::Muted);
    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"new mic", true}}));

    system.mute_log.clear();
    answer_endpoint_changes(endpoints(), MuteState::Muted);
    EXPECT_TRUE(system.mute_log.empty()) << "an arrival is handled once";
}

// One arrival: the device as the system reports it, how it is announced, and whether the next
// cycle should touch it.
struct ArrivalCase {
    const char* name;
    DeviceSetup device;
    bool announced_by_add;  // OnDeviceAdded, else OnDeviceStateChanged
    // Read only when announced_by_add is false, so the rows for added devices carry 0.
    DWORD announced_state;
    bool expect_muted;
};

TEST_F(WindowsCaptureEndpointsTest, OnlyArrivalsThatAreActiveMicrophonesAreTouched) {
    const ArrivalCase cases[] = {
        {"microphone added active", {.id = L"a"}, true, 0, true},
        {"microphone turned active", {.id = L"b"}, false, DEVICE_STATE_ACTIVE, true},
        {"speaker turned active", {.id = L"c", .flow = eRender}, false, DEVICE_STATE_ACTIVE, false},
        {"microphone added but not yet active",
         {.id = L"d", .state = DEVICE_STATE_NOTPRESENT},
         true,
         0,
         false},
        {"microphone turned disabled",
         {.id = L"e", .state = DEVICE_STATE_DISABLED},
         false,
         DEVICE_STATE_DISABLED,
         false},
        {"microphone gone again before the cycle",
         {.id = L"f", .state = DEVICE_STATE_UNPLUGGED},
         false,
         DEVICE_STATE_ACTIVE,
         false},
    };
    for (const ArrivalCase& arrival : cases) {
        system.mute_log.clear();
        system.add_device(arrival.device);
        IMMNotificationClient& listener = endpoints().arrival_listener();
        if (arrival.announced_by_add) {
            listener.OnDeviceAdded(arrival.device.id.c_str());
        } else {
            listener.OnDeviceStateChanged(arrival.device.id.c_str(), arrival.announced_state);
        }
        answer_endpoint_changes(endpoints(), MuteState::Open);

        const std::vector<MuteCall> expected = arrival.expect_muted
                                                   ? std::vector<MuteCall>{{arrival.device.id, false}}
                                                   : std::vector<MuteCall>{};
        EXPECT_EQ(system.mute_log, expected) << arrival.name;
    }
}

TEST_F(WindowsCaptureEndpointsTest, RepeatedAndUnknownArrivalsAreHarmless) {
    system.add_device({.id = L"mic"});
    IMMNotificationClient& listener = endpoints().arrival_listener();
    listener.OnDeviceAdded(L"mic");
    listener.OnDeviceStateChanged(L"mic", DEVICE_STATE_ACTIVE);
    listener.OnDeviceStateChanged(L"vanished", DEVICE_STATE_ACTIVE);
    listener.OnDeviceAdded(nullptr);

    answer_endpoint_changes(endpoints(), MuteState::Muted);

    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"mic", true}}));
}

// A recorder or the system's sound settings unmuting a microphone while the target is muted: it is muted
// again at the loop's next cycle, which the notification wakes. Muting from outside while the target is open
// stands.
TEST_F(WindowsCaptureEndpointsTest, MicrophoneOpenedFromOutsideWhileMutedIsMutedAgainNeverTheOtherWay) {
    fakes::FakeDevice& mic = system.add_device({.id = L"mic"});
    system.add_device({.id = L"other"});
    endpoints().apply_mute(MuteState::Muted);
    ASSERT_NE(mic.volume().registered_callback, nullptr);
    (void)woken();
    system.mute_log.clear();

    std::thread([&] { mic.volume().report_mute(false); }).join();
    EXPECT_TRUE(system.mute_log.empty()) << "no endpoint work on the notification thread";
    EXPECT_TRUE(woken());
    answer_endpoint_changes(endpoints(), MuteState::Muted);
    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"mic", true}}));

    mic.volume().report_mute(true);  // our own mute, reported back
    EXPECT_FALSE(woken());

    endpoints().apply_mute(MuteState::Open);
    system.mute_log.clear();
    (void)woken();
    mic.volume().report_mute(true);  // muted from outside while open: stays muted
    EXPECT_TRUE(woken());
    answer_endpoint_changes(endpoints(), MuteState::Open);
    EXPECT_TRUE(system.mute_log.empty());

    mic.volume().report_mute(false);  // opened from outside again while open: stands too
    answer_endpoint_changes(endpoints(), MuteState::Open);
    EXPECT_TRUE(system.mute_log.empty());
}

TEST_F(WindowsCaptureEndpointsTest, VolumeNotificationsFollowTheEndpointsThatAreThere) {
    fakes::FakeDevice& mic = system.add_device({.id = L"mic"});
    system.default_capture_id = L"mic";
    endpoints().apply_mute(MuteState::Muted);
    EXPECT_NE(mic.volume().registered_callback, nullptr);

    mic.set_state(DEVICE_STATE_UNPLUGGED);
    system.default_capture_id.clear();
    fakes::FakeDevice& later = system.add_device({.id = L"later"});
    endpoints().apply_mute(MuteState::Muted);
    EXPECT_EQ(mic.volume().registered_callback, nullptr) << "an unplugged microphone is let go";
    EXPECT_NE(later.volume().registered_callback, nullptr);
}

// Activating an endpoint and registering its notification are calls into the audio service: an apply makes
// them only for endpoints it does not hold yet, however often the target changes.
TEST_F(WindowsCaptureEndpointsTest, ApplyActivatesOnlyTheEndpointsItDoesNotHoldYet) {
    for (const wchar_t* id : {L"mic1", L"mic2", L"mic3"}) {
        system.add_device({.id = id});
    }
    system.default_capture_id = L"mic2";
    const auto activations = [&] {
        int total = 0;
        for (const auto& device : system.devices()) {
            total += device->activations;
        }
        return total;
    };

    endpoints().apply_mute(MuteState::Muted);
    EXPECT_EQ(activations(), 3) << "the default is one of the listed ones";
    for (int press = 0; press < 4; ++press) {
        endpoints().apply_mute(press % 2 == 0 ? MuteState::Open : MuteState::Muted);
    }
    EXPECT_EQ(activations(), 3);
    EXPECT_EQ(system.mute_log.size(), 5u * 4u) << "every endpoint still set at every apply";
    for (const auto& device : system.devices()) {
        EXPECT_EQ(device->volume().registrations, 1);
    }

    fakes::FakeDevice& plugged = system.add_device({.id = L"plugged in later"});
    endpoints().apply_mute(MuteState::Open);
    EXPECT_EQ(activations(), 4);
    EXPECT_NE(plugged.volume().registered_callback, nullptr);
}

struct ReplugCase {
    const char* name;
    // What the system says while the device is away, and once it is back: each an OnDeviceRemoved (a null
    // state) or an OnDeviceStateChanged; an empty list is no notice at all.
    std::vector<std::optional<DWORD>> going;
    std::vector<std::optional<DWORD>> back;
};

// A device that goes away takes its volume interface with it; when it comes back under its id, a new one
// must be activated and watched, or an outside unmute of the device goes unanswered.
TEST_F(WindowsCaptureEndpointsTest, ReturningMicrophoneIsWatchedOnItsNewInterface) {
    using Notices = std::vector<std::optional<DWORD>>;
    const ReplugCase cases[] = {
        {"USB replug", {std::nullopt}, {std::nullopt, DEVICE_STATE_ACTIVE}},
        {"disabled, then enabled", {DEVICE_STATE_DISABLED}, {DEVICE_STATE_ACTIVE}},
        {"Bluetooth out of range and back", {DEVICE_STATE_UNPLUGGED}, {DEVICE_STATE_ACTIVE}},
        {"back before the loop saw it go", Notices{}, {DEVICE_STATE_UNPLUGGED, DEVICE_STATE_ACTIVE}},
        {"only its return is announced", Notices{}, {DEVICE_STATE_ACTIVE}},
        {"nothing announced, found by the next apply", Notices{}, Notices{}},
    };
    for (const ReplugCase& replug : cases) {
        const std::wstring id =
            std::wstring(L"mic: ") + std::wstring(replug.name, replug.name + std::strlen(replug.name));
        fakes::FakeDevice& mic = system.add_device({.id = id});
        endpoints().apply_mute(MuteState::Muted);
        fakes::FakeVolume& old_volume = mic.volume();
        ASSERT_NE(old_volume.registered_callback, nullptr) << replug.name;

        IMMNotificationClient& listener = endpoints().arrival_listener();
        const auto announce = [&](const std::vector<std::optional<DWORD>>& notices) {
            for (const std::optional<DWORD> state : notices) {
                if (state) {
                    listener.OnDeviceStateChanged(id.c_str(), *state);
                } else if (mic.setup().state == DEVICE_STATE_ACTIVE) {
                    listener.OnDeviceAdded(id.c_str());
                } else {
                    listener.OnDeviceRemoved(id.c_str());
                }
            }
        };
        mic.unplug();
        announce(replug.going);
        answer_endpoint_changes(endpoints(), MuteState::Muted);
        mic.plug_in();
        announce(replug.back);
        answer_endpoint_changes(endpoints(), MuteState::Muted);
        if (replug.back.empty()) {
            endpoints().apply_mute(MuteState::Muted);  // a press, a release: the device is listed again
        }
        EXPECT_EQ(old_volume.registered_callback, nullptr) << replug.name << ": the old interface let go";
        ASSERT_NE(&mic.volume(), &old_volume);
        EXPECT_EQ(system.mute_log.back(), (MuteCall{id, true})) << replug.name;

        system.mute_log.clear();
        (void)woken();
        EXPECT_TRUE(mic.volume().report_mute(false)) << replug.name << ": the new interface watched";
        EXPECT_TRUE(woken()) << replug.name;
        answer_endpoint_changes(endpoints(), MuteState::Muted);
        EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{id, true}})) << replug.name << ": muted again";
    }
}

struct SlowArrivalCase {
    const char* name;
    DeviceSetup device;
    std::chrono::milliseconds settles_after;  // how long after the arrival the mute first succeeds, if at all
};

// A microphone still starting fails its activation or SetMute for a while after it turned active. It is tried
// again every 250 ms for 10 s, and never otherwise: no retry is pending once it worked or was given up.
TEST_F(WindowsCaptureEndpointsTest, ArrivalThatFailsIsTriedAgainForABoundedTime) {
    const SlowArrivalCase cases[] = {
        {"activation fails twice", {.id = L"usb", .activation_failures = 2}, 500ms},
        {"SetMute fails three times", {.id = L"bluetooth", .set_mute_failures = 3}, 750ms},
        {"never works", {.id = L"broken", .activation_fails = true}, 0ms},
    };
    for (const SlowArrivalCase& arrival : cases) {
        system.add_device(arrival.device);
        const auto arrived = now;
        endpoints().arrival_listener().OnDeviceStateChanged(arrival.device.id.c_str(), DEVICE_STATE_ACTIVE);
        EXPECT_TRUE(woken()) << arrival.name;

        int tries = 0;
        bool muted = false;
        for (;;) {
            answer_endpoint_changes(endpoints(), MuteState::Muted);
            ++tries;
            muted = !system.mute_log.empty() && system.mute_log.back() == MuteCall{arrival.device.id, true} &&
                    arrival.device.set_mute_failures < tries;
            const std::optional<std::chrono::steady_clock::time_point> next = endpoints().next_retry();
            if (!next) {
                break;
            }
            EXPECT_EQ(*next, now + ARRIVAL_RETRY_PERIOD) << arrival.name;
            answer_endpoint_changes(endpoints(),
                                    MuteState::Muted);  // a wake before the retry is due tries nothing
            now = *next;
        }
        if (arrival.settles_after > 0ms) {
            EXPECT_TRUE(muted) << arrival.name;
            EXPECT_EQ(now - arrived, arrival.settles_after) << arrival.name;
        } else {
            EXPECT_EQ(now - arrived, ARRIVAL_RETRY_LIMIT) << arrival.name;
            EXPECT_EQ(tries, ARRIVAL_RETRY_LIMIT / ARRIVAL_RETRY_PERIOD + 1) << arrival.name;
        }
        system.mute_log.clear();
    }
}

// No device notification comes when the audio service restarts, and the old registrations are dead. Either
// the service manager's notice or a call that failed for the missing service leads to setting every endpoint
// again, and to listening anew.
class AudioServiceRestartTest : public WindowsCaptureEndpointsTest {
  protected:
    void SetUp() override {
        system.add_device({.id = L"mic"});
        endpoints().apply_mute(MuteState::Muted);
        system.stop_service();
    }

    void expect_everything_set_again(bool is_muted) {
        EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"mic", is_muted}}));
        EXPECT_EQ(endpoints().next_retry(), std::nullopt) << "no retry left";
        EXPECT_EQ(system.registered_client, &endpoints().arrival_listener()) << "listening again";
        EXPECT_NE(system.devices().back()->volume().registered_callback, nullptr);
    }
};

TEST_F(AudioServiceRestartTest, NoticedByTheServiceManager) {
    system.service_running = true;
    endpoints().audio_service_restarted();
    EXPECT_TRUE(woken());
    system.mute_log.clear();
    answer_endpoint_changes(endpoints(), MuteState::Muted);
    expect_everything_set_again(true);
}

TEST_F(AudioServiceRestartTest, FoundByACallThatFailed) {
    endpoints().apply_mute(MuteState::Open);  // a press while the service is away
    ASSERT_EQ(endpoints().next_retry(), now + SERVICE_RETRY_PERIOD);
    now += SERVICE_RETRY_PERIOD;
    answer_endpoint_changes(endpoints(), MuteState::Open);  // still away
    ASSERT_EQ(endpoints().next_retry(), now + SERVICE_RETRY_PERIOD);

    system.service_running = true;
    system.mute_log.clear();
    now += SERVICE_RETRY_PERIOD;
    answer_endpoint_changes(endpoints(), MuteState::Open);
    expect_everything_set_again(false);
}

TEST_F(WindowsCaptureEndpointsTest, ServiceThatStaysAwayIsGivenUpAfterTheLimit) {
    system.add_device({.id = L"mic"});
    system.stop_service();
    endpoints().apply_mute(MuteState::Muted);
    const auto lost = now;
    while (const auto next = endpoints().next_retry()) {
        now = *next;
        answer_endpoint_changes(endpoints(), MuteState::Muted);
    }
    EXPECT_EQ(now - lost, SERVICE_RETRY_LIMIT);
}

// Core Audio is free-threaded; a single-threaded apartment would oblige the loop's thread to pump messages.
TEST(WindowsCaptureEndpointsSystemTest, LoopThreadJoinsTheMultithreadedApartment) {
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    HRESULT result = E_FAIL;
    std::thread([&] {
        auto endpoints = make_windows_capture_endpoints();
        result = CoGetApartmentType(&type, &qualifier);
    }).join();
    ASSERT_EQ(result, S_OK);
    EXPECT_EQ(type, APTTYPE_MTA);
}

// Wine's own audio stack, whatever driver the prefix has (none, or PulseAudio): nothing may escape the loop's
// thread, and with no microphone that failed there is nothing to try again. A throw is caught on that thread,
// where it would otherwise end the whole test program, and fails this test instead.
TEST(WindowsCaptureEndpointsSystemTest, RealAudioSystemWithoutMicrophonesIsQuiet) {
    std::string escaped;
    bool retry_pending = true;
    std::thread loop_thread([&] {
        try {
            auto endpoints = make_windows_capture_endpoints();
            endpoints->apply_mute(MuteState::Muted);
            answer_endpoint_changes(*endpoints, MuteState::Muted);
            endpoints->apply_mute(MuteState::Open);
            retry_pending = endpoints->next_retry().has_value();
        } catch (const std::exception& failure) {
            escaped = failure.what();
        } catch (...) {
            escaped = "an exception of another type";
        }
    });
    loop_thread.join();
    EXPECT_EQ(escaped, "");
    EXPECT_FALSE(retry_pending);
}

}  // namespace
}  // namespace tarvik::platform
