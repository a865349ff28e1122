#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fake_core_audio.h"
#include "platform/windows/windows_capture_endpoints.h"

namespace tarvik::platform {
namespace {

using fakes::DeviceSetup;
using fakes::FakeEnumerator;
using fakes::MuteCall;

class WindowsCaptureEndpointsTest : public ::testing::Test {
  protected:
    WindowsCaptureEndpoints& endpoints() {
        if (!endpoints_) {
            endpoints_ = std::make_unique<WindowsCaptureEndpoints>([this]() -> ComPtr<IMMDeviceEnumerator> {
                ++enumerators_made;
                return unreachable ? nullptr : ComPtr<IMMDeviceEnumerator>::share(&system);
            });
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
            EXPECT_EQ(device->volume().outstanding_references(), 0);
        }
        for (const auto& collection : system.collections()) {
            EXPECT_EQ(collection->outstanding_references(), 0);
        }
    }

    FakeEnumerator system;
    bool unreachable = false;
    int enumerators_made = 0;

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

    endpoints().apply_mute(true);
    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"mic1", true}, {L"mic2", true}, {L"mic2", true}}));

    system.mute_log.clear();
    endpoints().apply_mute(false);
    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"mic1", false}, {L"mic2", false}, {L"mic2", false}}));
}

TEST_F(WindowsCaptureEndpointsTest, ListIsTakenAnewForEveryApply) {
    system.add_device({.id = L"mic1"});
    endpoints().apply_mute(true);

    system.add_device({.id = L"plugged in later"});
    system.mute_log.clear();
    endpoints().apply_mute(true);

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

    endpoints().apply_mute(true);

    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"set mute fails", true}, {L"mic", true}}));
}

TEST_F(WindowsCaptureEndpointsTest, NoMicrophoneAndNoDefaultDoesNothing) {
    system.add_device({.id = L"speaker", .flow = eRender});
    endpoints().apply_mute(true);
    EXPECT_TRUE(system.mute_log.empty());
    EXPECT_EQ(system.default_lookups, 1);
}

TEST_F(WindowsCaptureEndpointsTest, FailedEnumerationEndsTheWalkBeforeTheDefault) {
    system.add_device({.id = L"mic"});
    system.default_capture_id = L"mic";
    system.enumeration_fails = true;

    endpoints().apply_mute(true);

    EXPECT_TRUE(system.mute_log.empty());
    EXPECT_EQ(system.default_lookups, 0);
}

TEST_F(WindowsCaptureEndpointsTest, UnreachableAudioSystemIsAbsorbed) {
    system.add_device({.id = L"mic"});
    unreachable = true;
    endpoints().apply_mute(true);
    endpoints().apply_mute_to_changes(true);
    EXPECT_TRUE(system.mute_log.empty());
}

// The system calls the listener on a thread of its own; the muting waits for the loop's next cycle.
TEST_F(WindowsCaptureEndpointsTest, MicrophoneThatBecomesActiveGetsTheCurrentStateAtTheNextCycle) {
    endpoints().apply_mute(true);
    ASSERT_EQ(system.registered_client, &endpoints().arrival_listener());

    system.add_device({.id = L"new mic"});
    std::thread([&] {
        system.registered_client->OnDeviceStateChanged(L"new mic", DEVICE_STATE_ACTIVE);
    }).join();
    EXPECT_TRUE(system.mute_log.empty()) << "no endpoint work on the notification thread";

    endpoints().apply_mute_to_changes(true);
    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"new mic", true}}));

    system.mute_log.clear();
    endpoints().apply_mute_to_changes(true);
    EXPECT_TRUE(system.mute_log.empty()) << "an arrival is handled once";
}

struct ArrivalCase {
    const char* name;
    DeviceSetup device;
    bool announced_by_add;  // OnDeviceAdded, else OnDeviceStateChanged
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
        endpoints().apply_mute_to_changes(false);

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

    endpoints().apply_mute_to_changes(true);

    EXPECT_EQ(system.mute_log, (std::vector<MuteCall>{{L"mic", true}}));
}

// Wine's own audio stack, whatever driver the prefix has (none, or PulseAudio): nothing may escape.
TEST(WindowsCaptureEndpointsSystemTest, RealAudioSystemWithoutMicrophonesIsQuiet) {
    std::unique_ptr<CaptureEndpoints> endpoints;
    std::thread loop_thread([&] {
        endpoints = make_windows_capture_endpoints();
        endpoints->apply_mute(true);
        endpoints->apply_mute_to_changes(true);
        endpoints->apply_mute(false);
        endpoints.reset();
    });
    loop_thread.join();
    SUCCEED();
}

}  // namespace
}  // namespace tarvik::platform
