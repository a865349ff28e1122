#include "platform/linux/shortcuts/global_shortcuts_portal.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/shortcuts/portal_session.h"
#include "support/command.h"
#include "support/core_application.h"
#include "support/environment_variable.h"
#include "support/private_session_bus.h"
#include "ui/hotkey_path_text.h"

extern char** environ;

namespace tarvik::platform {
namespace {

namespace fs = std::filesystem;
using Shortcut = DesktopShortcutState::Shortcut;
using KeySource = DesktopShortcutState::KeySource;

// A program started in the background and ended by its PID. Started through setpriv, which runs it in its
// place with SIGTERM due when this test process dies, so that a test a time-out kills leaves nothing behind.
class BackgroundProcess {
  public:
    explicit BackgroundProcess(const std::vector<std::string>& argv) {
        std::vector<std::string> command = {"setpriv", "--pdeathsig", "TERM"};
        command.insert(command.end(), argv.begin(), argv.end());
        std::vector<char*> args;
        for (const auto& arg : command) {
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args.front(), nullptr, nullptr, args.data(), environ) != 0) {
            throw std::runtime_error("cannot start " + argv.front());
        }
    }
    ~BackgroundProcess() { end(); }
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    void end() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
};

// Counts the wake-ups the state gives the loop.
class CountingWakeUp final : public LoopWakeUp {
  public:
    void wake() override { ++wakes; }
    int wakes = 0;
};

KeySet keys(std::initializer_list<PhysicalKey> list) {
    KeySet set;
    for (const PhysicalKey key : list) {
        set.set(key_index(key));
    }
    return set;
}

const KeySet ALL_KEYS = KeySet().set();

// A private session bus that starts nothing on demand (the real portal is installed here, and must not be
// activated), with tests/support/fake_portal.py on it in the mode a test asks for, or no portal at all.
class PortalGlobalShortcutsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* program : {"dbus-daemon", "gdbus", "/usr/bin/python3"}) {
            ASSERT_TRUE(testing::on_path(program)) << program << " is not installed";
        }
        bus_.emplace(testing::PrivateSessionBus::Activation::None);
        address_ = bus_->address();
        bus_address_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
        wake_up_ = std::make_shared<CountingWakeUp>();
        state_->attach(wake_up_);
    }

    void TearDown() override {
        shortcuts_.reset();
        portal_.reset();
        bus_.reset();
        bus_address_.reset();
    }

    static bool wait_for(const std::function<bool()>& condition, int timeout_ms = 5000) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    testing::CommandResult gdbus(const std::vector<std::string>& call) const {
        std::vector<std::string> argv{"gdbus", "call", "--session"};
        argv.insert(argv.end(), call.begin(), call.end());
        return testing::run_command(argv, {{"DBUS_SESSION_BUS_ADDRESS", address_}});
    }

    bool name_owned(const std::string& name) const {
        const auto result = gdbus({"--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                                   "--method", "org.freedesktop.DBus.NameHasOwner", name});
        return result.exit_code == 0 && result.output.find("true") != std::string::npos;
    }

    void start_portal(const std::string& mode) {
        portal_.emplace(
            std::vector<std::string>{"/usr/bin/python3", TARVIK_TEST_SUPPORT_DIR "/fake_portal.py", mode});
        ASSERT_TRUE(wait_for([this] { return name_owned("org.freedesktop.portal.Desktop"); }));
    }

    // Asks the fake portal to do something; its answer.
    std::string portal(const std::string& method, const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> call{"--dest",        "org.freedesktop.portal.Desktop",
                                      "--object-path", "/org/tarvik/FakePortal",
                                      "--method",      "org.tarvik.FakePortal." + method};
        call.insert(call.end(), arguments.begin(), arguments.end());
        const auto result = gdbus(call);
        EXPECT_EQ(result.exit_code, 0) << result.output;
        return result.output;
    }

    // The last part (the token) of each session the fake portal has open, from its list of paths: gdbus
    // prints it as ('["/org/.../TOKEN", ...]',).
    std::vector<std::string> open_session_tokens() {
        const std::string text = portal("SessionPaths");
        std::vector<std::string> tokens;
        for (std::size_t at = text.find("\"/"); at != std::string::npos; at = text.find("\"/", at)) {
            const std::size_t end = text.find('"', at + 1);
            const std::string path = text.substr(at + 1, end - at - 1);
            tokens.push_back(path.substr(path.rfind('/') + 1));
            at = end + 1;
        }
        return tokens;
    }

    void bind(const std::string& toggle, const std::optional<std::string>& ptt) {
        shortcuts_ = std::make_unique<PortalGlobalShortcuts>(
            state_, [this](const HotkeyBinding& binding) { announced_.push_back(binding); });
        shortcuts_->observe([this](const HotkeyBinding& binding) { bindings_.push_back(binding); });
        shortcuts_->bind({.toggle = toggle, .push_to_talk = ptt});
    }

    bool reported(HotkeyPath path) const { return !bindings_.empty() && bindings_.back().path == path; }

    KeySet held() { return state_->read(ALL_KEYS).held; }

    // `shortcut` held, then `gone` ends one end of the portal's path: the key counts as released and the X11
    // keys answer again, for `reason`.
    void expect_release_when_gone(const char* shortcut, const std::function<void()>& end_it,
                                  FallbackReason reason) {
        start_portal("bind");
        bind("f1", "v");
        ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::DesktopShortcuts); }));
        portal("Activate", {shortcut});
        ASSERT_TRUE(wait_for([this] { return held().any(); }));
        end_it();
        ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::X11WindowsOnly); }));
        EXPECT_EQ(bindings_.back().fallback, HotkeyFallback{reason});
        EXPECT_EQ(state_->read(ALL_KEYS).source, KeySource::X11Keys);
    }

    testing::CoreApplicationIfNone application_;
    std::optional<testing::PrivateSessionBus> bus_;
    std::string address_;
    std::optional<testing::ScopedEnvironmentVariable> bus_address_;
    std::optional<BackgroundProcess> portal_;
    std::shared_ptr<DesktopShortcutState> state_ = std::make_shared<DesktopShortcutState>();
    std::shared_ptr<CountingWakeUp> wake_up_;
    std::unique_ptr<PortalGlobalShortcuts> shortcuts_;
    std::vector<HotkeyBinding> bindings_;
    std::vector<HotkeyBinding> announced_;
};

TEST_F(PortalGlobalShortcutsTest, WithoutAUsablePortalTheX11KeysStayWithTheReason) {
    struct Case {
        const char* mode;  // nullptr: no portal on the bus
        FallbackReason reason;
        const char* said;  // in the start line
    };
    for (const Case& c : {Case{nullptr, FallbackReason::NoPortal, "no desktop portal on the session bus"},
                          Case{"no-interface", FallbackReason::NoShortcutsInterface,
                               "the desktop portal has no global shortcuts"},
                          Case{"refuse", FallbackReason::Refused, "the desktop refused the shortcuts"}}) {
        SCOPED_TRACE(c.mode ? c.mode : "no portal");
        bindings_.clear();
        announced_.clear();
        portal_.reset();
        if (c.mode) {
            start_portal(c.mode);
        }
        bind("f1", std::nullopt);
        ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::X11WindowsOnly); }));
        EXPECT_EQ(bindings_.back().fallback, HotkeyFallback{c.reason});
        EXPECT_EQ(state_->read(ALL_KEYS).source, KeySource::X11Keys);
        ASSERT_EQ(announced_.size(), 1U);
        EXPECT_EQ(
            ui::hotkey_path_line(announced_.front()),
            std::string("Tarvik: hotkeys read from X11 (XWayland): they work only while an X11 window has "
                        "the focus (") +
                c.said + ")");
    }
}

TEST_F(PortalGlobalShortcutsTest, BoundShortcutsReportTheDesktopsTriggersAndHoldTheirKeys) {
    start_portal("bind");
    bind("ctrl+shift+m", "v");
    ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::DesktopShortcuts); }));
    // The desktop's own descriptions, not the preferred triggers asked for.
    EXPECT_EQ(bindings_.back().toggle_trigger, "Ctrl+Alt+CTRL+SHIFT+m");
    EXPECT_EQ(bindings_.back().ptt_trigger, "Ctrl+Alt+v");
    ASSERT_EQ(announced_.size(), 1U);
    EXPECT_EQ(ui::hotkey_path_line(announced_.front()),
              "Tarvik: hotkeys through the desktop's global-shortcuts portal");
    const std::string asked = portal("Shortcuts");
    EXPECT_NE(
        asked.find(
            R"("id": "toggle", "description": "Open or close the microphones", "preferred_trigger": "CTRL+SHIFT+m")"),
        std::string::npos)
        << asked;
    EXPECT_NE(
        asked.find(
            R"("id": "push-to-talk", "description": "Open the microphones while held", "preferred_trigger": "v")"),
        std::string::npos)
        << asked;

    EXPECT_EQ(state_->read(ALL_KEYS).source, KeySource::DesktopShortcuts);
    EXPECT_TRUE(held().none());
    portal("Activate", {"push-to-talk"});
    ASSERT_TRUE(wait_for([this] { return held().any(); }));
    EXPECT_EQ(held(), keys({PhysicalKey::V}));
    portal("Activate", {"toggle"});
    ASSERT_TRUE(wait_for([this] { return held().count() > 1; }));
    EXPECT_EQ(held(), keys({PhysicalKey::V, PhysicalKey::LeftCtrl, PhysicalKey::RightCtrl,
                            PhysicalKey::LeftShift, PhysicalKey::RightShift, PhysicalKey::M}));
    portal("Deactivate", {"push-to-talk"});
    portal("Deactivate", {"toggle"});
    ASSERT_TRUE(wait_for([this] { return held().none(); }));
}

TEST_F(PortalGlobalShortcutsTest, EverySetOptionalHotkeyIsAShortcutOfItsOwnThatHoldsItsKeys) {
    start_portal("bind");
    shortcuts_ = std::make_unique<PortalGlobalShortcuts>(state_, [](const HotkeyBinding&) {});
    shortcuts_->observe([this](const HotkeyBinding& binding) { bindings_.push_back(binding); });
    shortcuts_->bind(
        {.toggle = "f1", .push_to_talk = std::nullopt, .mute = "f5", .unmute = "", .push_to_mute = "pause"});
    ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::DesktopShortcuts); }));
    EXPECT_EQ(bindings_.back().mute_trigger, "Ctrl+Alt+F5");
    EXPECT_EQ(bindings_.back().unmute_trigger, "") << "not set: not bound";
    EXPECT_EQ(bindings_.back().ptm_trigger, "Ctrl+Alt+Pause");
    const std::string asked = portal("Shortcuts");
    EXPECT_NE(asked.find(R"("id": "mute", "description": "Mute the microphones", "preferred_trigger": "F5")"),
              std::string::npos)
        << asked;
    EXPECT_NE(asked.find(R"("id": "push-to-mute", "description": "Mute the microphones while held")"),
              std::string::npos)
        << asked;
    EXPECT_EQ(asked.find(R"("unmute")"), std::string::npos) << asked;

    // Each reaches the loop as its hotkey's keys held, as the keys themselves would.
    portal("Activate", {"push-to-mute"});
    ASSERT_TRUE(wait_for([this] { return held().any(); }));
    EXPECT_EQ(held(), keys({PhysicalKey::Pause}));
    portal("Activate", {"mute"});
    ASSERT_TRUE(wait_for([this] { return held().count() > 1; }));
    EXPECT_EQ(held(), keys({PhysicalKey::Pause, PhysicalKey::F5}));
    portal("Deactivate", {"push-to-mute"});
    portal("Deactivate", {"mute"});
    ASSERT_TRUE(wait_for([this] { return held().none(); }));
    // One the program did not bind counts for nothing.
    portal("Activate", {"unmute"});
    portal("Activate", {"push-to-talk"});
    wait_for([] { return false; }, 100);
    EXPECT_TRUE(held().none());

    // A tap between two cycles is seen once, as for the toggle.
    portal("Activate", {"mute"});
    portal("Deactivate", {"mute"});
    wait_for([] { return false; }, 100);
    EXPECT_EQ(held(), keys({PhysicalKey::F5}));
    EXPECT_TRUE(held().none());
}

TEST_F(PortalGlobalShortcutsTest, TheSessionsNameStaysTheSameUntilAnOptionalHotkeyIsSet) {
    start_portal("bind");
    bind("f1", "v");
    ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::DesktopShortcuts); }));
    const auto first = open_session_tokens();
    // The name of toggle and push-to-talk alone, as programs that knew no other hotkeys made it: the
    // desktop keeps the user's keys under it.
    EXPECT_EQ(first, std::vector<std::string>{"tarvik_0d3be377"});
    shortcuts_->bind({.toggle = "f1", .push_to_talk = "v", .mute = "f5"});
    ASSERT_TRUE(wait_for([this] { return !bindings_.back().mute_trigger.empty(); }));
    const auto with_mute = open_session_tokens();
    ASSERT_EQ(with_mute.size(), 1U);
    EXPECT_NE(with_mute, first);
    shortcuts_->bind({.toggle = "f1", .push_to_talk = "v", .unmute = "f5"});
    ASSERT_TRUE(wait_for([this] { return !bindings_.back().unmute_trigger.empty(); }));
    EXPECT_NE(open_session_tokens(), with_mute) << "the same key as another shortcut is another set";
}

TEST_F(PortalGlobalShortcutsTest, AClosedSessionReleasesAndIsBoundAgain) {
    start_portal("bind");
    bind("f1", "v");
    ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::DesktopShortcuts); }));
    portal("Activate", {"push-to-talk"});
    ASSERT_TRUE(wait_for([this] { return held().any(); }));

    const auto first_tokens = open_session_tokens();
    ASSERT_EQ(first_tokens.size(), 1U);
    portal("CloseSession");
    ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::X11WindowsOnly); }));
    EXPECT_EQ(bindings_.back().fallback, HotkeyFallback{FallbackReason::SessionClosed});
    EXPECT_EQ(state_->read(ALL_KEYS).source, KeySource::X11Keys);

    // Tried again after a pause, with a new session under the same name: the desktop keeps the user's keys
    // by it.
    ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::DesktopShortcuts); }, 4000));
    EXPECT_NE(portal("Sessions").find("2"), std::string::npos);
    EXPECT_EQ(open_session_tokens(), first_tokens);
    EXPECT_TRUE(held().none());
    EXPECT_EQ(announced_.size(), 1U);
}

TEST_F(PortalGlobalShortcutsTest, ASessionTheBackendCouldNotMakeIsTriedAgain) {
    start_portal("fail-once");
    bind("f1", std::nullopt);
    ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::X11WindowsOnly); }));
    EXPECT_EQ(bindings_.back().fallback, HotkeyFallback{FallbackReason::NoSession});
    ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::DesktopShortcuts); }, 4000));
    EXPECT_EQ(open_session_tokens().size(), 1U);
}

TEST_F(PortalGlobalShortcutsTest, ThePortalsEndWhileHeldReleases) {
    expect_release_when_gone(
        "push-to-talk", [this] { portal_->end(); }, FallbackReason::PortalGone);
}

TEST_F(PortalGlobalShortcutsTest, TheSessionBusEndingWhileHeldReleases) {
    expect_release_when_gone(
        "toggle", [this] { bus_->end(); }, FallbackReason::BusGone);
}

TEST_F(PortalGlobalShortcutsTest, ANewBindClosesTheOldSession) {
    start_portal("bind");
    bind("f1", std::nullopt);
    ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::DesktopShortcuts); }));
    portal("Activate", {"toggle"});
    ASSERT_TRUE(wait_for([this] { return held().any(); }));
    const auto first_tokens = open_session_tokens();
    shortcuts_->bind({.toggle = "f2", .push_to_talk = "v"});
    EXPECT_TRUE(held().none());  // the old hotkeys count no more, at once
    ASSERT_TRUE(wait_for(
        [this] { return reported(HotkeyPath::DesktopShortcuts) && !bindings_.back().ptt_trigger.empty(); }));
    EXPECT_EQ(bindings_.back().toggle_trigger, "Ctrl+Alt+F2");
    EXPECT_NE(portal("Sessions").find("2"), std::string::npos);
    // The old one closed; the new hotkeys under a name of their own, so the desktop takes their triggers.
    const auto tokens = open_session_tokens();
    ASSERT_EQ(tokens.size(), 1U);
    EXPECT_NE(tokens, first_tokens);
}

TEST_F(PortalGlobalShortcutsTest, ABindWhileTheSessionIsBeingMadeLeavesNoSessionBehind) {
    start_portal("slow");
    bind("f1", std::nullopt);
    // The portal has made the session and not answered yet: the answer goes to an attempt no longer current.
    ASSERT_TRUE(wait_for([this] { return !open_session_tokens().empty(); }));
    shortcuts_->bind({.toggle = "f2"});
    ASSERT_TRUE(wait_for([this] { return reported(HotkeyPath::DesktopShortcuts); }));
    EXPECT_EQ(bindings_.back().toggle_trigger, "Ctrl+Alt+F2");
    EXPECT_EQ(open_session_tokens().size(), 1U);
}

// The requests and the session's life by themselves, on the same private bus and fake portal.
class PortalSessionTest : public PortalGlobalShortcutsTest {
  protected:
    void TearDown() override {
        session_.reset();
        connection_.reset();
        QDBusConnection::disconnectFromBus(CONNECTION_NAME);
        PortalGlobalShortcutsTest::TearDown();
    }

    void open_connection() {
        connection_.emplace(QDBusConnection::connectToBus(QString::fromStdString(address_), CONNECTION_NAME));
        ASSERT_TRUE(connection_->isConnected());
        session_ = std::make_unique<PortalSession>(
            *connection_, QStringLiteral("org.freedesktop.portal.GlobalShortcuts"), [this] { ++closed_; });
    }

    // The last part of the session path a CreateSession's answer names.
    static std::string session_token_in(const QVariantMap& results) {
        const QString path = results.value(QStringLiteral("session_handle")).toString();
        return path.mid(path.lastIndexOf('/') + 1).toStdString();
    }

    const QString CONNECTION_NAME = QStringLiteral("portal-session-test");
    std::optional<QDBusConnection> connection_;
    std::unique_ptr<PortalSession> session_;
    int closed_ = 0;
};

TEST_F(PortalSessionTest, TheAnswerToARequestGivenUpForANewerOneIsIgnored) {
    start_portal("slow");  // each answer 300 ms after its request, in the order asked
    open_connection();
    std::vector<std::string> answers;
    for (const char* token : {"older", "newer"}) {
        session_->request(
            QStringLiteral("CreateSession"), {},
            {{QStringLiteral("session_handle_token"), QString::fromLatin1(token)}},
            [&answers, token](uint code, const QVariantMap& results) {
                answers.push_back(std::string(token) + " answered " + std::to_string(code) + " with " +
                                  session_token_in(results));
            },
            [&answers](const QDBusError& error) {
                answers.push_back("failed: " + error.message().toStdString());
            });
    }
    ASSERT_TRUE(wait_for([&answers] { return !answers.empty(); }));
    wait_for([] { return false; }, 100);  // room for a late or second answer
    EXPECT_EQ(answers, std::vector<std::string>{"newer answered 0 with newer"});
    EXPECT_EQ(open_session_tokens().size(), 2U) << "the portal made both; only the newer one is followed";
}

TEST_F(PortalSessionTest, AClosedSessionIsNeverUsedAgain) {
    start_portal("bind");
    open_connection();
    std::vector<bool> created;
    const auto create = [this, &created] {
        session_->create(
            QStringLiteral("tarvik_test"), {}, [&created](bool open) { created.push_back(open); },
            [](const QDBusError& error) { ADD_FAILURE() << error.message().toStdString(); });
    };
    create();
    ASSERT_TRUE(wait_for([&created] { return !created.empty(); }));
    EXPECT_TRUE(created.back());
    const QString path = session_->path();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/tarvik_test"))) << path.toStdString();

    // The desktop closes it: told once, and nothing of it is held any more.
    portal("CloseSession");
    ASSERT_TRUE(wait_for([this] { return closed_ > 0; }));
    EXPECT_FALSE(session_->is_open());
    EXPECT_TRUE(session_->path().isEmpty());

    // Asked for anew under the same token, then closed by us: the portal has none left open, and our own
    // close is not taken for the desktop's.
    create();
    ASSERT_TRUE(wait_for([&created] { return created.size() == 2; }));
    EXPECT_TRUE(created.back());
    EXPECT_EQ(session_->path(), path);
    session_->close();
    EXPECT_FALSE(session_->is_open());
    ASSERT_TRUE(wait_for([this] { return open_session_tokens().empty(); }));
    EXPECT_EQ(closed_, 1);
}

}  // namespace
}  // namespace tarvik::platform
