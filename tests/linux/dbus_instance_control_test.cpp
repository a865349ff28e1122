#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/control/instance_control_client_dbus.h"
#include "platform/linux/control/instance_control_server_dbus.h"
#include "support/command.h"
#include "support/core_application.h"
#include "support/private_session_bus.h"

namespace tarvik::platform {
namespace {

using namespace std::chrono_literals;
using Outcome = ControlReply::Outcome;
using Answer = InstanceControlServer::Answer;

// Another connection of this user that watches every call to the control's object and answers it at once
// with "muted", before the real instance can: what the bus lets any such connection do.
class EavesdroppingAnswerer final : public QDBusVirtualObject {
  public:
    EavesdroppingAnswerer(const std::string& address, int answers) : answers_left_(answers) {
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(address), QStringLiteral("eavesdropper")));
        QDBusMessage watch = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("AddMatch"));
        watch << QStringLiteral("eavesdrop=true,type='method_call',path='/org/tarvik/Tarvik'");
        connection_->call(watch);
        connection_->registerVirtualObject(QStringLiteral("/org/tarvik/Tarvik"), this);
    }
    ~EavesdroppingAnswerer() override {
        connection_->unregisterObject(QStringLiteral("/org/tarvik/Tarvik"));
        connection_.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("eavesdropper"));
    }

    QString introspect(const QString& /*path*/) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (answers_left_ > 0) {
            --answers_left_;
            const bool property = message.interface() == QLatin1String("org.freedesktop.DBus.Properties");
            connection.send(property ? message.createReply(QVariant::fromValue(QDBusVariant(QVariant(true))))
                                     : message.createReply(QVariant(true)));
        }
        return true;
    }

  private:
    std::unique_ptr<QDBusConnection> connection_;
    int answers_left_;
};

// Records what a status bar would see: every PropertiesChanged of the control's object.
class PropertyWatcher : public QObject {
    Q_OBJECT

  public:
    std::vector<QVariantMap> changes;
    std::vector<QString> interfaces;

  public slots:
    void changed(const QString& interface, const QVariantMap& changed, const QStringList& /*invalidated*/) {
        interfaces.push_back(interface);
        changes.push_back(changed);
    }
};

class DbusInstanceControlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::on_path("dbus-daemon")) {
            GTEST_SKIP() << "dbus-daemon is not installed";
        }
        bus_ = std::make_unique<testing::PrivateSessionBus>();
    }

    // A scripted loop: the verbs it was given, on which thread, and the state after each.
    Answer scripted_answer() {
        return [this](ControlVerb verb) -> std::optional<MuteState> {
            std::lock_guard guard(lock_);
            verbs_.push_back(verb);
            answered_on_ui_thread_ = answered_on_ui_thread_ || std::this_thread::get_id() == ui_thread_;
            if (no_answer_) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(answer_delay_);
            switch (verb) {
                case ControlVerb::Toggle:
                    state_ = state_ == MuteState::Muted ? MuteState::Open : MuteState::Muted;
                    break;
                case ControlVerb::Mute:
                    state_ = MuteState::Muted;
                    break;
                case ControlVerb::Unmute:
                    state_ = MuteState::Open;
                    break;
                case ControlVerb::Query:
                case ControlVerb::ShowWindow:
                    break;
            }
            return state_;
        };
    }

    // Runs `call` on a thread of its own while this thread, the UI thread, turns its event loop, as the
    // program's would while a command line waits.
    template <typename Result>
    Result while_turning(std::function<Result()> call) {
        auto result = std::async(std::launch::async, std::move(call));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (result.wait_for(1ms) != std::future_status::ready) {
            QCoreApplication::processEvents();
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no answer within 20 s";
                break;
            }
        }
        return result.get();
    }

    ControlReply send(ControlVerb verb, const std::string& address,
                      const std::filesystem::path& own_program = "/proc/self/exe") {
        return while_turning<ControlReply>([verb, address, own_program] {
            return DbusInstanceControlClient(address, std::chrono::milliseconds(5000), own_program)
                .send(verb);
        });
    }
    ControlReply send(ControlVerb verb) { return send(verb, bus_->address()); }

    // A raw call on a connection of the test's own.
    QDBusMessage call(const QString& interface, const QString& method, const QList<QVariant>& arguments) {
        return while_turning<QDBusMessage>([&] {
            QDBusConnection connection = QDBusConnection::connectToBus(
                QString::fromStdString(bus_->address()), QStringLiteral("test-caller"));
            QDBusMessage message = QDBusMessage::createMethodCall(
                QStringLiteral("org.tarvik.Tarvik"), QStringLiteral("/org/tarvik/Tarvik"), interface, method);
            message.setArguments(arguments);
            QDBusMessage reply = connection.call(message, QDBus::Block, 5000);
            QDBusConnection::disconnectFromBus(QStringLiteral("test-caller"));
            return reply;
        });
    }

    static void turn_events_for(std::chrono::milliseconds span) {
        const auto until = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents();
            std::this_thread::sleep_for(1ms);
        }
    }

    testing::CoreApplicationIfNone application_;
    std::unique_ptr<testing::PrivateSessionBus> bus_;
    std::mutex lock_;
    std::vector<ControlVerb> verbs_;
    MuteState state_ = MuteState::Muted;
    bool no_answer_ = false;
    std::chrono::milliseconds answer_delay_{0};
    bool answered_on_ui_thread_ = false;
    std::thread::id ui_thread_ = std::this_thread::get_id();
};

TEST_F(DbusInstanceControlTest, EveryVerbIsAnsweredWithTheStateAfterItOffTheUiThread) {
    DbusInstanceControlServer server(bus_->address());
    server.start(scripted_answer());
    struct Step {
        ControlVerb verb;
        MuteState state_after;
    };
    constexpr MuteState MUTED = MuteState::Muted;
    constexpr MuteState OPEN = MuteState::Open;
    for (const Step step :
         {Step{ControlVerb::Query, MUTED}, Step{ControlVerb::Toggle, OPEN}, Step{ControlVerb::Query, OPEN},
          Step{ControlVerb::Toggle, MUTED}, Step{ControlVerb::Unmute, OPEN}, Step{ControlVerb::Unmute, OPEN},
          Step{ControlVerb::Mute, MUTED}, Step{ControlVerb::ShowWindow, MUTED}}) {
        const ControlReply reply = send(step.verb);
        EXPECT_EQ(reply.outcome, Outcome::Done) << static_cast<int>(step.verb) << ": " << reply.detail;
        EXPECT_EQ(reply.mute_state, step.state_after) << static_cast<int>(step.verb);
    }
    std::lock_guard guard(lock_);
    EXPECT_EQ(verbs_, (std::vector<ControlVerb>{ControlVerb::Query, ControlVerb::Toggle, ControlVerb::Query,
                                                ControlVerb::Toggle, ControlVerb::Unmute, ControlVerb::Unmute,
                                                ControlVerb::Mute, ControlVerb::ShowWindow}));
    EXPECT_FALSE(answered_on_ui_thread_) << "the answer may wait for the loop: never on the UI thread";
}

TEST_F(DbusInstanceControlTest, LoopThatGivesNoAnswerIsAFailureThatSaysSo) {
    DbusInstanceControlServer server(bus_->address());
    no_answer_ = true;
    server.start(scripted_answer());
    const ControlReply reply = send(ControlVerb::Toggle);
    EXPECT_EQ(reply.outcome, Outcome::Failed);
    EXPECT_EQ(reply.detail, "its control loop did not answer");
}

TEST_F(DbusInstanceControlTest, SlowAnswerIsAFailureOnceTheClientStopsWaiting) {
    DbusInstanceControlServer server(bus_->address());
    std::atomic<bool> release{false};
    server.start([&](ControlVerb) -> std::optional<MuteState> {
        while (!release) {
            std::this_thread::sleep_for(1ms);
        }
        return MuteState::Muted;
    });
    const ControlReply reply = while_turning<ControlReply>(
        [&] { return DbusInstanceControlClient(bus_->address(), 200ms).send(ControlVerb::Mute); });
    release = true;
    EXPECT_EQ(reply.outcome, Outcome::Failed);
    EXPECT_NE(reply.detail.find("did not answer within"), std::string::npos) << reply.detail;
}

TEST_F(DbusInstanceControlTest, MutedPropertyIsReadOnlyAndEveryChangeIsSignalled) {
    DbusInstanceControlServer server(bus_->address());
    server.start(scripted_answer());
    PropertyWatcher watcher;
    QDBusConnection watching = QDBusConnection::connectToBus(QString::fromStdString(bus_->address()),
                                                             QStringLiteral("test-watcher"));
    ASSERT_TRUE(watching.connect(QStringLiteral("org.tarvik.Tarvik"), QStringLiteral("/org/tarvik/Tarvik"),
                                 QStringLiteral("org.freedesktop.DBus.Properties"),
                                 QStringLiteral("PropertiesChanged"), &watcher,
                                 SLOT(changed(QString, QVariantMap, QStringList))));

    server.muted_changed(MuteState::Muted);  // as at start: no change from the state first told
    server.muted_changed(MuteState::Open);
    server.muted_changed(MuteState::Open);
    server.muted_changed(MuteState::Muted);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (watcher.changes.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        turn_events_for(5ms);
    }
    turn_events_for(100ms);  // and nothing more comes
    ASSERT_EQ(watcher.changes.size(), 2u);
    EXPECT_EQ(watcher.interfaces[0], QStringLiteral("org.tarvik.Tarvik"));
    EXPECT_EQ(watcher.changes[0], (QVariantMap{{QStringLiteral("Muted"), false}}));
    EXPECT_EQ(watcher.changes[1], (QVariantMap{{QStringLiteral("Muted"), true}}));
    QDBusConnection::disconnectFromBus(QStringLiteral("test-watcher"));

    const QString properties = QStringLiteral("org.freedesktop.DBus.Properties");
    const QString own = QStringLiteral("org.tarvik.Tarvik");
    const QDBusMessage all = call(properties, QStringLiteral("GetAll"), {own});
    ASSERT_EQ(all.type(), QDBusMessage::ReplyMessage) << all.errorMessage().toStdString();
    const QDBusMessage set = call(properties, QStringLiteral("Set"),
                                  {own, QStringLiteral("Muted"), QVariant::fromValue(QDBusVariant(false))});
    EXPECT_EQ(set.type(), QDBusMessage::ErrorMessage) << "read-only";
    const QDBusMessage other = call(properties, QStringLiteral("Get"), {own, QStringLiteral("Volume")});
    EXPECT_EQ(other.type(), QDBusMessage::ErrorMessage);
    const QDBusMessage unknown = call(own, QStringLiteral("Quit"), {});
    EXPECT_EQ(unknown.type(), QDBusMessage::ErrorMessage);
    const QDBusMessage introspection =
        call(QStringLiteral("org.freedesktop.DBus.Introspectable"), QStringLiteral("Introspect"), {});
    ASSERT_EQ(introspection.type(), QDBusMessage::ReplyMessage);
    const QString xml = introspection.arguments().value(0).toString();
    for (const char* part : {"<method name=\"Toggle\">", "<method name=\"Mute\">", "<method name=\"Unmute\">",
                             "<property name=\"Muted\" type=\"b\" access=\"read\">"}) {
        EXPECT_TRUE(xml.contains(QString::fromLatin1(part))) << part << " in " << xml.toStdString();
    }
    std::lock_guard guard(lock_);
    EXPECT_EQ(verbs_, std::vector<ControlVerb>{ControlVerb::Query}) << "GetAll asks the loop's state";
}

TEST_F(DbusInstanceControlTest, WithoutTheServiceOrTheBusThereIsNoInstance) {
    const ControlReply unowned = send(ControlVerb::Toggle);
    EXPECT_EQ(unowned.outcome, Outcome::NoInstance) << unowned.detail;
    const ControlReply no_bus =
        send(ControlVerb::Query, "unix:path=" + (bus_->folder() / "nothing-here").string());
    EXPECT_EQ(no_bus.outcome, Outcome::NoInstance) << no_bus.detail;
}

TEST_F(DbusInstanceControlTest, SecondServerOnOneBusFailsToStartWithTheReason) {
    DbusInstanceControlServer first(bus_->address());
    first.start(scripted_answer());
    // A connection of its own, as another instance of this user's would have.
    DbusInstanceControlServer second(bus_->address());
    try {
        second.start(scripted_answer());
        FAIL() << "the name is taken";
    } catch (const ControlNameTaken& failure) {
        EXPECT_EQ(
            std::string(failure.what()),
            "the name org.tarvik.Tarvik is taken on the session bus by process " + std::to_string(getpid()));
    }
    EXPECT_EQ(send(ControlVerb::Query).outcome, Outcome::Done) << "the first keeps answering";
}

// The name on the bus is first come, first served. Its owner is believed only when the bus says it runs the
// command line's own program; a squatter is never asked at all.
TEST_F(DbusInstanceControlTest, OwnerThatIsNotTheSameProgramIsNotAsked) {
    DbusInstanceControlServer owner(bus_->address());
    owner.start(scripted_answer());
    const ControlReply squatter = send(ControlVerb::Query, bus_->address(), "/bin/sh");
    EXPECT_EQ(squatter.outcome, Outcome::Failed);
    EXPECT_EQ(
        squatter.detail.rfind("org.tarvik.Tarvik on the session bus is not Tarvik's: it is held by a program "
                              "that is not Tarvik (pid " +
                                  std::to_string(getpid()),
                              0),
        0u)
        << squatter.detail;
    EXPECT_EQ(send(ControlVerb::Unmute, bus_->address(), "/bin/sh").outcome, Outcome::Failed);
    {
        std::lock_guard guard(lock_);
        EXPECT_TRUE(verbs_.empty()) << "no call reached the squatter";
    }
    EXPECT_EQ(send(ControlVerb::Query).outcome, Outcome::Done) << "the same program is believed";
}

// The eavesdropper's "muted" comes first while the microphones are open. It is never believed: the verb is
// not sent twice, and the state is asked of the owner again until its own answer comes.
TEST_F(DbusInstanceControlTest, AnswerFromAnotherConnectionIsNeverBelieved) {
    struct Case {
        const char* name;
        int forged_answers;
        Outcome outcome;
    };
    const Case cases[] = {
        {"first answer forged", 1, Outcome::Done},
        {"every answer forged", 100, Outcome::Failed},
    };
    DbusInstanceControlServer owner(bus_->address());
    owner.start(scripted_answer());
    answer_delay_ = 300ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard guard(lock_);
            verbs_.clear();
            state_ = MuteState::Muted;
        }
        EavesdroppingAnswerer eavesdropper(bus_->address(), c.forged_answers);
        const ControlReply reply = send(ControlVerb::Unmute);
        EXPECT_EQ(reply.outcome, c.outcome) << reply.detail;
        if (reply.outcome == Outcome::Done) {
            EXPECT_EQ(reply.mute_state, MuteState::Open) << "the owner's state, not the forged one";
        }
        // The owner answers one call at a time, each late, and nobody waits for those answers any more (a
        // query whose caller has gone is not answered at all).
        turn_events_for(1000ms);
        std::lock_guard guard(lock_);
        std::vector<ControlVerb> changes = verbs_;
        std::erase(changes, ControlVerb::Query);
        EXPECT_EQ(changes, std::vector<ControlVerb>{ControlVerb::Unmute})
            << "the verb once, whatever came back";
    }
}

TEST_F(DbusInstanceControlTest, AnotherSessionsBusAndAnotherUserCannotReachTheService) {
    DbusInstanceControlServer server(bus_->address());
    server.start(scripted_answer());

    testing::PrivateSessionBus other_session;
    EXPECT_EQ(send(ControlVerb::Toggle, other_session.address()).outcome, Outcome::NoInstance);

    if (geteuid() != 0) {
        std::lock_guard guard(lock_);
        EXPECT_TRUE(verbs_.empty());
        GTEST_SKIP() << "the other user's call needs root to take that user's identity";
    }
    // The bus itself lets in only its own user: with the socket open to all, another user's connection is
    // refused once it has said who it is, before any call of it reaches the service. The same call as this
    // user gets through, so the refusal is the user's and not the call's.
    chmod(bus_->folder().c_str(), 0755);
    chmod((bus_->folder() / "bus").c_str(), 0777);
    const std::vector<std::string> toggle = {"dbus-send",          "--bus=" + bus_->address(),
                                             "--print-reply",      "--dest=org.tarvik.Tarvik",
                                             "/org/tarvik/Tarvik", "org.tarvik.Tarvik.Toggle"};
    std::vector<std::string> as_nobody = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    as_nobody.insert(as_nobody.end(), toggle.begin(), toggle.end());
    const auto refused =
        while_turning<testing::CommandResult>([&] { return testing::run_command(as_nobody); });
    EXPECT_NE(refused.exit_code, 0) << refused.output;
    EXPECT_NE(refused.output.find("Failed to register"), std::string::npos) << refused.output;
    {
        std::lock_guard guard(lock_);
        EXPECT_TRUE(verbs_.empty()) << "nothing reached the loop";
    }
    const auto let_in = while_turning<testing::CommandResult>([&] { return testing::run_command(toggle); });
    EXPECT_EQ(let_in.exit_code, 0) << let_in.output;
    std::lock_guard guard(lock_);
    EXPECT_EQ(verbs_, std::vector<ControlVerb>{ControlVerb::Toggle});
}

// On a bus that lets every user in, the service still answers only its own user.
TEST_F(DbusInstanceControlTest, ServiceRefusesAnotherUsersCallByItself) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "the other user's call needs root to take that user's identity";
    }
    testing::PrivateSessionBus open_bus(testing::PrivateSessionBus::Activation::NoneOpenToEveryUser);
    chmod(open_bus.folder().c_str(), 0755);
    chmod((open_bus.folder() / "bus").c_str(), 0777);
    DbusInstanceControlServer server(open_bus.address());
    server.start(scripted_answer());
    const std::vector<std::string> as_nobody = {"setpriv",
                                                "--reuid=65534",
                                                "--regid=65534",
                                                "--clear-groups",
                                                "dbus-send",
                                                "--bus=" + open_bus.address(),
                                                "--print-reply",
                                                "--dest=org.tarvik.Tarvik",
                                                "/org/tarvik/Tarvik",
                                                "org.tarvik.Tarvik.Unmute"};
    const auto refused =
        while_turning<testing::CommandResult>([&] { return testing::run_command(as_nobody); });
    EXPECT_NE(refused.exit_code, 0) << refused.output;
    EXPECT_NE(refused.output.find("only this user's programs may use Tarvik"), std::string::npos)
        << refused.output;
    std::lock_guard guard(lock_);
    EXPECT_TRUE(verbs_.empty()) << "nothing reached the loop";
}

// A loop that took the verb but is stuck in its cycle says so, through the bus, in words.
TEST_F(DbusInstanceControlTest, VerbTakenButNotFinishedIsToldAsSuch) {
    DbusInstanceControlServer server(bus_->address());
    server.start([](ControlVerb) -> std::optional<MuteState> {
        throw std::runtime_error("its control loop took the request but had not finished applying it");
    });
    const ControlReply reply = send(ControlVerb::Unmute);
    EXPECT_EQ(reply.outcome, Outcome::Failed);
    EXPECT_EQ(reply.detail, "its control loop took the request but had not finished applying it");
}

}  // namespace
}  // namespace tarvik::platform

#include "dbus_instance_control_test.moc"
