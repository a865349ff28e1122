#include "platform/linux/shortcuts/loop_events_desktop_shortcuts.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>

#include "platform/fake/fake_loop_events.h"

namespace tarvik::platform {
namespace {

using Shortcut = DesktopShortcutState::Shortcut;

KeySet keys(std::initializer_list<PhysicalKey> list) {
    KeySet set;
    for (const PhysicalKey key : list) {
        set.set(key_index(key));
    }
    return set;
}

const KeySet TOGGLE_KEYS = keys({PhysicalKey::F1});
const KeySet PTT_KEYS = keys({PhysicalKey::V});
const KeySet ASKED = TOGGLE_KEYS | PTT_KEYS;

// The shortcuts' events in front of fake X11 events, which hold F1 all the time: what they say must not count
// while the desktop's shortcuts are bound.
class DesktopShortcutLoopEventsTest : public ::testing::Test {
  protected:
    DesktopShortcutLoopEventsTest() {
        auto x11 = std::make_unique<fake::FakeLoopEvents>();
        x11_ = x11.get();
        x11_->system_held = TOGGLE_KEYS;
        events_ = std::make_unique<DesktopShortcutLoopEvents>(std::move(x11), state_);
        events_->watch(ASKED);
    }

    // `verify` makes the fake X11 events answer from the keys it holds.
    KeySet held(bool verify = false) { return events_->read(ASKED, verify).held; }
    int wakes() const { return x11_->wake->wakes; }

    std::shared_ptr<DesktopShortcutState> state_ = std::make_shared<DesktopShortcutState>();
    fake::FakeLoopEvents* x11_ = nullptr;
    std::unique_ptr<DesktopShortcutLoopEvents> events_;
};

TEST_F(DesktopShortcutLoopEventsTest, TheX11KeysAnswerUntilTheShortcutsAreBoundAndAgainOnceTheyAreGone) {
    EXPECT_EQ(held(true), TOGGLE_KEYS);
    state_->use_desktop_shortcuts({TOGGLE_KEYS, PTT_KEYS});
    EXPECT_TRUE(held(true).none());
    EXPECT_EQ(events_->read(ASKED, false).present, ASKED);  // no layout lacks a key the desktop binds

    state_->set_held(Shortcut::PushToTalk, true);
    EXPECT_EQ(held(), PTT_KEYS);
    // Gone while held: nothing the shortcuts held counts, the X11 keys answer again.
    state_->use_x11_keys();
    EXPECT_EQ(held(true), TOGGLE_KEYS);
}

TEST_F(DesktopShortcutLoopEventsTest, ATapBetweenTwoReadsIsSeenOnceAndTheReleaseAtOnce) {
    state_->use_desktop_shortcuts({TOGGLE_KEYS, PTT_KEYS});
    const int before = wakes();
    state_->set_held(Shortcut::Toggle, true);
    state_->set_held(Shortcut::Toggle, false);
    EXPECT_EQ(wakes(), before + 2);
    EXPECT_EQ(held(), TOGGLE_KEYS);
    EXPECT_EQ(wakes(), before + 3);  // the read asks for the next cycle, which sees the release
    EXPECT_TRUE(held().none());
    EXPECT_EQ(wakes(), before + 3);
}

TEST_F(DesktopShortcutLoopEventsTest, RepeatsWhileHeldChangeNothingAndAReleaseOfAllDropsAnUnseenPress) {
    state_->use_desktop_shortcuts({TOGGLE_KEYS, PTT_KEYS});
    state_->set_held(Shortcut::PushToTalk, true);
    const int after_press = wakes();
    for (int repeat = 0; repeat < 5; ++repeat) {
        state_->set_held(Shortcut::PushToTalk, true);  // the desktop's auto-repeat
    }
    EXPECT_EQ(wakes(), after_press);
    EXPECT_EQ(held(), PTT_KEYS);

    // A new binding (a changed hotkey) or the connection's end: held and not yet seen are both dropped.
    state_->set_held(Shortcut::Toggle, true);
    state_->release_all();
    EXPECT_TRUE(held().none());
    state_->set_held(Shortcut::PushToTalk, false);  // a late Deactivated of a shortcut already released
    EXPECT_TRUE(held().none());
}

}  // namespace
}  // namespace tarvik::platform
