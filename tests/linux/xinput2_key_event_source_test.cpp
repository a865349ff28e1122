#include "platform/linux/keys/key_event_source_xinput2.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "mute/chord.h"
#include "mute/hotkey.h"
#include "mute/hotkey_recorder.h"
#include "platform/linux/keys/keyboard_state_x11.h"
#include "support/headless_session_test.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;

// A source that reports once the real one listens: the test presses this key until its release comes
// through, and only then types what is to be recorded. The key's events go no further.
constexpr PhysicalKey PROBE_KEY = PhysicalKey::Pause;
constexpr const char* PROBE_KEYSYM = "Pause";

class AnnouncingSource final : public KeyEventSource {
  public:
    AnnouncingSource(KeyEventSource& inner, std::function<void()> announce)
        : inner_(inner), announce_(std::move(announce)) {}

    void listen(const std::function<bool(PhysicalKey key, bool is_down)>& on_event) override {
        inner_.listen([&](PhysicalKey key, bool is_down) {
            if (key != PROBE_KEY) {
                return on_event(key, is_down);
            }
            if (!is_down) {
                announce_();
            }
            return false;
        });
    }

  private:
    KeyEventSource& inner_;
    std::function<void()> announce_;
};

class XInput2KeyEventSourceTest : public testing::HeadlessSessionTest {
  protected:
    // Keys pressed as xdotool does, apart enough to be separate events.
    void key_down(const std::string& keysym) {
        HeadlessSessionTest::key_down(keysym);
        std::this_thread::sleep_for(20ms);
    }
    void key_up(const std::string& keysym) {
        HeadlessSessionTest::key_up(keysym);
        std::this_thread::sleep_for(20ms);
    }

    // Records one hotkey through the core's recorder on a thread of its own while `type` presses keys.
    // Nothing when the recording has not returned in time (it then stays blocked on its own thread).
    std::optional<std::string> record_while(const std::function<void()>& type) {
        struct Shared {
            std::promise<std::string> hotkey;
            std::atomic<bool> listening{false};
        };
        auto shared = std::make_shared<Shared>();
        auto hotkey = shared->hotkey.get_future();
        std::thread([shared, display = session_->display()] {
            try {
                XInput2KeyEventSource source(display);
                AnnouncingSource announcing(source, [&shared] { shared->listening = true; });
                shared->hotkey.set_value(record_hotkey(announcing));
            } catch (...) {
                shared->hotkey.set_exception(std::current_exception());
            }
        }).detach();
        for (int tries = 0; !shared->listening && tries < 100; ++tries) {
            key_down(PROBE_KEYSYM);
            key_up(PROBE_KEYSYM);
        }
        EXPECT_TRUE(shared->listening) << "the source never saw a key";
        type();
        if (hotkey.wait_for(5s) != std::future_status::ready) {
            ADD_FAILURE() << "the recording did not return once the combination was complete";
            return std::nullopt;
        }
        return hotkey.get();
    }

    bool held(const std::string& hotkey) {
        const auto chord = parse_hotkey(hotkey);
        EXPECT_TRUE(chord.has_value()) << hotkey;
        return chord && chord_held(*chord, keyboard_state().read(keys_of(*chord)));
    }

    X11KeyboardState& keyboard_state() {
        if (!keyboard_) {
            keyboard_ = std::make_unique<X11KeyboardState>(session_->display());
        }
        return *keyboard_;
    }

    std::unique_ptr<X11KeyboardState> keyboard_;
};

TEST_F(XInput2KeyEventSourceTest, CombinationIsRecordedAndThenPassesTheKeyStateTest) {
    bool held_while_recording = false;
    const auto hotkey = record_while([&] {
        key_down("Control_L");
        key_down("Shift_L");
        // A key that no hotkey can name is left out.
        key_down("XF86AudioMute");
        key_up("XF86AudioMute");
        key_down("m");
        // The source takes nothing from the keyboard: the keys are held for everyone else too.
        held_while_recording = held("ctrl+shift+m");
        key_up("m");
        key_up("Shift_L");
        key_up("Control_L");
    });
    ASSERT_EQ(hotkey, "ctrl+shift+m");
    EXPECT_TRUE(held_while_recording);

    key_down("Control_L");
    key_down("Shift_L");
    key_down("m");
    EXPECT_TRUE(held(*hotkey));
    key_up("Shift_L");
    EXPECT_FALSE(held(*hotkey));
}

TEST_F(XInput2KeyEventSourceTest, EachKeyIsFoundThroughTheKeymap) {
    struct Case {
        const char* keysym;  // as xdotool presses it
        const char* recorded;
    };
    // Keys whose keysyms sit at several levels or have alternatives, and the right-hand modifiers.
    const Case cases[] = {
        {"F1", "f1"},
        {"v", "v"},
        {"Alt_R", "alt"},
        {"Control_R", "ctrl"},
        {"Super_L", "windows"},
        {"KP_Enter", "num enter"},
        {"Print", "print screen"},
        {"backslash", "\\"},
        {"grave", "`"},
        {"Next", "page down"},
        {"1", "1"},
        {"Tab", "tab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keysym);
        const auto hotkey = record_while([&] {
            key_down(c.keysym);
            key_up(c.keysym);
        });
        EXPECT_EQ(hotkey, c.recorded);
        if (!hotkey) {
            return;  // a blocked recording would also take the next case's events
        }
    }
}

TEST_F(XInput2KeyEventSourceTest, MouseButtonsAreRecordedButNotTheLeftOrRightOneOrMotion) {
    const auto with_ctrl = record_while([&] {
        key_down("Control_L");
        session_->must_run(
            {"xdotool", "mousemove", "40", "40", "click", "1", "click", "3", "mousedown", "9"});
        session_->must_run({"xdotool", "mouseup", "9"});
        key_up("Control_L");
    });
    EXPECT_EQ(with_ctrl, "ctrl+mouse forward");
    const auto alone = record_while([&] {
        session_->must_run({"xdotool", "click", "4", "click", "2"});  // the wheel, then the middle button
    });
    EXPECT_EQ(alone, "mouse middle");
    const auto back = record_while([&] { session_->must_run({"xdotool", "click", "8"}); });
    EXPECT_EQ(back, "mouse back");
}

TEST_F(XInput2KeyEventSourceTest, MicrophoneMuteKeyIsRecordedByItsName) {
    const auto hotkey = record_while([&] {
        key_down("XF86AudioMicMute");
        key_up("XF86AudioMicMute");
    });
    EXPECT_EQ(hotkey, "mic mute");
}

TEST(XInput2KeyEventSourceWithoutDisplay, ListenFails) {
    XInput2KeyEventSource source(":9999");
    EXPECT_THROW(source.listen([](PhysicalKey, bool) { return true; }), std::runtime_error);
}

}  // namespace
}  // namespace tarvik::platform
