#include "platform/linux/keys/dialog_key_events.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/constants.h"
#include "mute/hotkey_recorder.h"
#include "platform/linux/desktop/settings_dialog_qt.h"
#include "platform/linux/keys/key_event_source_xinput2.h"
#include "platform/linux/keys/native_key_codes.h"
#include "platform/linux/keys/recording_key_events.h"
#include "platform/linux/keys/x11_key_symbols.h"
#include "support/qt_desktop_fixture.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using K = PhysicalKey;
using KeyEvents = std::vector<std::pair<PhysicalKey, bool>>;

constexpr std::uint32_t XKB(std::uint32_t evdev_code) {
    return evdev_code + 8;
}

// --- The physical key behind a window system's key event ---------------------------------------------------

TEST(NativeKeyCodes, TheLayoutsKeysymNamesTheKeyAndItsPlaceStandsInWhereTheKeysymNamesNone) {
    struct Case {
        const char* what;
        std::uint32_t key_code;
        std::uint32_t keysym;
        std::optional<PhysicalKey> expected;
    };
    const Case cases[] = {
        {"a letter", XKB(KEY_M), XK_m, K::M},
        {"a layout that moves letters (AZERTY's a)", XKB(KEY_Q), XK_a, K::A},
        {"a moved letter typed with Shift or Caps Lock", XKB(KEY_Q), XK_A, K::A},
        {"a shifted digit", XKB(KEY_1), XK_exclam, K::Digit1},
        {"a dead key", XKB(KEY_EQUAL), XK_dead_acute, K::Equals},
        {"no keysym", XKB(KEY_F2), 0, K::F2},
        {"the right Alt as AltGr", XKB(KEY_RIGHTALT), XK_ISO_Level3_Shift, K::RightAlt},
        {"Shift+Tab", XKB(KEY_TAB), XK_ISO_Left_Tab, K::Tab},
        {"the keypad with Num Lock off", XKB(KEY_KP1), XK_KP_End, K::Numpad1},
        {"the keypad's Enter", XKB(KEY_KPENTER), XK_KP_Enter, K::NumpadEnter},
        {"F13, beyond the usual keyboard", XKB(KEY_F13), 0, K::F13},
        {"a key no hotkey names", XKB(KEY_MUTE), XF86XK_AudioMute, std::nullopt},
        {"a key code below XKB's first", 7, 0, std::nullopt},
        {"nothing known", 0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(physical_key_from_native(c.key_code, c.keysym), c.expected) << c.what;
    }
}

TEST(NativeKeyCodes, EveryKeyIsFoundFromItsOwnKeysymAndAtExactlyOneKeyCode) {
    std::map<PhysicalKey, std::vector<std::uint32_t>> codes_of;
    for (std::uint32_t code = 0; code < 1024; ++code) {
        if (const auto key = physical_key_from_native(code, 0)) {
            codes_of[*key].push_back(code);
        }
    }
    for (std::size_t index = 0; index < PHYSICAL_KEY_COUNT; ++index) {
        const auto key = static_cast<PhysicalKey>(index);
        SCOPED_TRACE(std::string(key_name(key)));
        if (is_mouse_button(key)) {
            EXPECT_TRUE(codes_of[key].empty()) << "a button has no key code";
            continue;
        }
        for (const auto keysym : x11_key_symbols(key)) {
            EXPECT_EQ(physical_key_from_native(0, static_cast<std::uint32_t>(keysym)), key) << keysym;
        }
        EXPECT_EQ(codes_of[key].size(), 1u);
    }
}

// --- Dialog key events handed to recordings
// ------------------------------------------------------------------

// Everything `source` has been handed so far: a marker key delivered last tells where that ends.
KeyEvents heard(DialogKeyEvents& dialog_keys, KeyEventSource& source) {
    constexpr PhysicalKey END = K::ScrollLock;
    dialog_keys.deliver(END, false);
    KeyEvents events;
    source.listen([&](PhysicalKey key, bool is_down) {
        if (key == END && !is_down) {
            return true;
        }
        events.emplace_back(key, is_down);
        return false;
    });
    return events;
}

TEST(DialogKeyEvents, ARecordingWaitingOnItsOwnThreadTakesTheCombination) {
    DialogKeyEvents dialog_keys;
    auto source = dialog_keys.make_source();
    auto hotkey = std::async(std::launch::async, [&source] { return record_hotkey(*source); });
    std::this_thread::sleep_for(20ms);  // the recording is blocked by now, or soon will be: both must work
    for (const auto& [key, is_down] : KeyEvents{{K::LeftCtrl, true}, {K::M, true}, {K::M, false}}) {
        dialog_keys.deliver(key, is_down);
    }
    EXPECT_EQ(hotkey.wait_for(100ms), std::future_status::timeout) << "complete while Ctrl was still down";
    dialog_keys.deliver(K::LeftCtrl, false);
    ASSERT_EQ(hotkey.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(hotkey.get(), "ctrl+m");
}

TEST(DialogKeyEvents, EverySourceHearsEveryEventFromItsOwnMakingOnAndAGoneSourceIsLeftOut) {
    DialogKeyEvents dialog_keys;
    dialog_keys.deliver(K::A, true);  // before any source
    auto first = dialog_keys.make_source();
    dialog_keys.deliver(K::B, true);
    auto second = dialog_keys.make_source();
    auto gone = dialog_keys.make_source();
    gone.reset();
    dialog_keys.deliver(K::C, false);

    EXPECT_EQ(heard(dialog_keys, *first), (KeyEvents{{K::B, true}, {K::C, false}}));
    EXPECT_EQ(heard(dialog_keys, *second), (KeyEvents{{K::C, false}}));
}

// --- Which keyboard a recording reads
// -------------------------------------------------------------------------

TEST(RecordingKeyEvents, AWaylandSessionRecordsFromTheDialogAndX11FromTheWholeKeyboard) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> environment;
        bool from_dialog;
    };
    const Case cases[] = {
        {"a Wayland display", {{"WAYLAND_DISPLAY", "wayland-0"}, {"XDG_SESSION_TYPE", "x11"}}, true},
        {"a Wayland session without the display's name", {{"XDG_SESSION_TYPE", "wayland"}}, true},
        {"an X11 session", {{"XDG_SESSION_TYPE", "x11"}, {"DISPLAY", ":0"}}, false},
        {"an empty Wayland display", {{"WAYLAND_DISPLAY", ""}}, false},
        {"nothing said", {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto recording = recording_key_events([&c](const char* name) -> std::optional<std::string> {
            const auto found = c.environment.find(name);
            return found == c.environment.end() ? std::nullopt : std::optional(found->second);
        });
        ASSERT_TRUE(recording.make_source);
        auto source = recording.make_source();
        if (c.from_dialog) {
            ASSERT_NE(recording.dialog_keys, nullptr);
            recording.dialog_keys->deliver(K::F5, true);
            EXPECT_EQ(heard(*recording.dialog_keys, *source), (KeyEvents{{K::F5, true}}));
        } else {
            EXPECT_EQ(recording.dialog_keys, nullptr);
            EXPECT_NE(dynamic_cast<XInput2KeyEventSource*>(source.get()), nullptr);
        }
    }
}

}  // namespace

// --- The settings dialog handing its keys on
// -------------------------------------------------------------------

namespace qt {
namespace {

class DialogKeyForwardingTest : public QtDesktopTest {
  protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        desktop_ = std::make_unique<QtDesktop>(dialog_keys_);
        main_ = desktop_->make_main_window(ui::main_window_content(), {});
        main_->show_and_raise();
        view_ = desktop_->open_settings_dialog(*main_, ui::settings_dialog_content(DEFAULT_CONFIG), {});
        window_ = dynamic_cast<QtSettingsDialog&>(*view_).widget();
        settle();
    }

    // A key event as the window system hands it to the dialog's window: its key code and keysym (XKB's,
    // on X11 and Wayland alike) with Qt's key and text.
    void send(QEvent::Type type, std::uint32_t key_code, std::uint32_t keysym, int qt_key,
              const QString& text = {}, bool auto_repeat = false) {
        QKeyEvent event(type, qt_key, Qt::NoModifier, key_code, keysym, 0, text, auto_repeat);
        QApplication::sendEvent(window_->windowHandle(), &event);
    }

    std::shared_ptr<DialogKeyEvents> dialog_keys_ = std::make_shared<DialogKeyEvents>();
    std::unique_ptr<ui::MainWindowView> main_;
    std::unique_ptr<ui::SettingsDialogView> view_;
    QWidget* window_ = nullptr;
};

TEST_F(DialogKeyForwardingTest, KeysReachTheRecordingAndStillTheFocusedEntry) {
    auto source = dialog_keys_->make_source();
    auto* entry = window_->findChildren<QLineEdit*>().front();
    window_->activateWindow();
    entry->setFocus();
    entry->clear();
    settle();

    send(QEvent::KeyPress, XKB(KEY_LEFTSHIFT), XK_Shift_L, Qt::Key_Shift);
    send(QEvent::KeyPress, XKB(KEY_V), XK_V, Qt::Key_V, QStringLiteral("V"));
    // A held key repeats: no key went up or down.
    send(QEvent::KeyRelease, XKB(KEY_V), XK_V, Qt::Key_V, QStringLiteral("V"), true);
    send(QEvent::KeyPress, XKB(KEY_V), XK_V, Qt::Key_V, QStringLiteral("V"), true);
    send(QEvent::KeyRelease, XKB(KEY_V), XK_V, Qt::Key_V, QStringLiteral("V"));
    // A key no hotkey can name.
    send(QEvent::KeyPress, XKB(KEY_MUTE), XF86XK_AudioMute, Qt::Key_VolumeMute);
    send(QEvent::KeyRelease, XKB(KEY_LEFTSHIFT), XK_Shift_L, Qt::Key_Shift);

    EXPECT_EQ(heard(*dialog_keys_, *source),
              (KeyEvents{{K::LeftShift, true}, {K::V, true}, {K::V, false}, {K::LeftShift, false}}));
    EXPECT_EQ(entry->text(), "VV") << "the dialog's own widgets lost the keys";
}

TEST_F(DialogKeyForwardingTest, ARecordingWhoseDialogClosedHearsTheNextDialog) {
    auto source = dialog_keys_->make_source();
    view_->close();
    settle();
    view_ = desktop_->open_settings_dialog(*main_, ui::settings_dialog_content(DEFAULT_CONFIG), {});
    window_ = dynamic_cast<QtSettingsDialog&>(*view_).widget();
    settle();

    send(QEvent::KeyPress, XKB(KEY_F1), XK_F1, Qt::Key_F1);
    EXPECT_EQ(heard(*dialog_keys_, *source), (KeyEvents{{K::F1, true}}));
}

}  // namespace
}  // namespace qt
}  // namespace tarvik::platform
