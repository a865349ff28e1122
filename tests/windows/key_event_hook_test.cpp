#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "injected_keys.h"
#include "key_event_hooks.h"
#include "platform/windows/keys/hook_key_events.h"

namespace tarvik::platform {
namespace {

// The new hook is in place before the old one goes: when on_installed runs for the new one, the old one can
// still be removed, so it was still installed. (Its removal by the key events afterwards then fails quietly,
// as for a hook Windows removed.)
TEST(HookKeyEventsTest, ReinstallPutsTheNewHookInPlaceBeforeTheOldOneGoes) {
    auto record = std::make_shared<KeyEventRecord>();
    record->watch(set_of(PhysicalKey::F13));
    std::promise<bool> old_still_installed;
    InstalledHooks installed;
    HookKeyEvents events(record, installed.observer([&](HHOOK replaced) {
        old_still_installed.set_value(UnhookWindowsHookEx(replaced) != FALSE);
    }));
    ASSERT_TRUE(events.reinstall());
    auto answer = old_still_installed.get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(answer.get());

    InjectedKeys keys;
    keys.press(VK_F13);
    EXPECT_TRUE(eventually([&] { return held_in(*record, PhysicalKey::F13); })) << "the new hook delivers";
}

// Hooks replaced again and again while keys go down and up: every event arrives, none twice.
TEST(HookKeyEventsTest, NoKeyEventIsLostOrDoubledWhileHooksAreReplaced) {
    auto record = std::make_shared<KeyEventRecord>();
    record->watch(set_of(PhysicalKey::F14));
    InstalledHooks installed;
    HookKeyEvents events(record, installed.observer());
    InjectedKeys keys;
    for (int press = 0; press < 25; ++press) {
        ASSERT_TRUE(events.reinstall());
        keys.press(VK_F14);
        ASSERT_TRUE(events.reinstall());
        ASSERT_TRUE(eventually([&] { return held_in(*record, PhysicalKey::F14); })) << "press " << press;
        keys.release(VK_F14);
        ASSERT_TRUE(eventually([&] { return !held_in(*record, PhysicalKey::F14); })) << "release " << press;
    }
    EXPECT_TRUE(eventually([&] { return installed.hooks().size() == 51; }));
}

}  // namespace
}  // namespace tarvik::platform
