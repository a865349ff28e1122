#include "platform/linux/control/instance_control_server_dbus.h"

#include <unistd.h>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/linux/control/dbus_control_names.h"

namespace tarvik::platform {
namespace {

const QString PROPERTIES_INTERFACE = QStringLiteral("org.freedesktop.DBus.Properties");
const QString BUS = QStringLiteral("org.freedesktop.DBus");

// Whether the bus says the connection `caller` runs as this process's user. The bus's own policy lets only
// its user in, but a bus may be set up otherwise (a shared address, a looser configuration), and this answer
// opens microphones: it is checked here too. A reply that is not the bus's own does not count, since another
// connection that sees the question could answer it first. Worker thread; blocks on the bus.
bool caller_is_this_user(QDBusConnection& connection, const QString& caller) {
    QDBusMessage ask = QDBusMessage::createMethodCall(BUS, QStringLiteral("/org/freedesktop/DBus"), BUS,
                                                      QStringLiteral("GetConnectionUnixUser"));
    ask << caller;
    const QDBusMessage reply = connection.call(ask, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.service() != BUS || reply.arguments().isEmpty()) {
        return false;
    }
    bool is_number = false;
    const uint uid = reply.arguments().constFirst().toUInt(&is_number);
    return is_number && uid == getuid();
}

// What a call asks; every kind is answered from the control's Answer.
enum class RequestKind { Verb, GetMuted, GetAll };

struct Request {
    QDBusMessage call;
    RequestKind kind = RequestKind::Verb;
    ControlVerb verb = ControlVerb::Query;
};

std::optional<ControlVerb> verb_of_method(const QString& method) {
    if (method == QLatin1String("Toggle")) {
        return ControlVerb::Toggle;
    }
    if (method == QLatin1String("Mute")) {
        return ControlVerb::Mute;
    }
    if (method == QLatin1String("Unmute")) {
        return ControlVerb::Unmute;
    }
    if (method == QLatin1String("ShowWindow")) {
        return ControlVerb::ShowWindow;
    }
    return std::nullopt;
}

// The state as the bus carries it: the boolean Muted.
QDBusMessage reply_with_state(const Request& request, MuteState state) {
    const bool is_muted = state == MuteState::Muted;
    switch (request.kind) {
        case RequestKind::Verb:
            return request.call.createReply(QVariant(is_muted));
        case RequestKind::GetMuted:
            return request.call.createReply(QVariant::fromValue(QDBusVariant(QVariant(is_muted))));
        case RequestKind::GetAll:
            break;
    }
    return request.call.createReply(
        QVariant(QVariantMap{{QString::fromLatin1(dbus_control::MUTED_PROPERTY), QVariant(is_muted)}}));
}

// A connection of its own to a bus given by address, known to Qt by this name: one per control, so that two
// controls of one process meet on the bus as two instances would.
QString connection_name(const void* control, const std::string& bus_address) {
    return QStringLiteral("tarvik-control-server %1 %2")
        .arg(reinterpret_cast<quintptr>(control))
        .arg(QString::fromStdString(bus_address));
}

}  // namespace

// The object on the bus and the worker that answers its calls, one at a time, in the order they came.
class DbusInstanceControlServer::Service final : public QDBusVirtualObject {
  public:
    Service(QDBusConnection connection, Answer answer)
        : connection_(std::move(connection)),
          answer_(std::move(answer)),
          worker_([this] { answer_calls(); }) {}

    ~Service() override {
        if (owns_name_) {
            connection_.unregisterService(QString::fromLatin1(dbus_control::SERVICE));
        }
        if (owns_object_) {
            connection_.unregisterObject(QString::fromLatin1(dbus_control::OBJECT_PATH));
        }
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        queued_.notify_all();
        worker_.join();
    }

    QString introspect(const QString& /*path*/) const override {
        return QStringLiteral(
            "<interface name=\"org.tarvik.Tarvik\">"
            "<method name=\"Toggle\"><arg name=\"muted\" type=\"b\" direction=\"out\"/></method>"
            "<method name=\"Mute\"><arg name=\"muted\" type=\"b\" direction=\"out\"/></method>"
            "<method name=\"Unmute\"><arg name=\"muted\" type=\"b\" direction=\"out\"/></method>"
            "<method name=\"ShowWindow\"><arg name=\"muted\" type=\"b\" direction=\"out\"/></method>"
            "<property name=\"Muted\" type=\"b\" access=\"read\">"
            "<annotation name=\"org.freedesktop.DBus.Property.EmitsChangedSignal\" value=\"true\"/>"
            "</property>"
            "</interface>");
    }

    // On the thread the object lives on (the UI thread): never waits, only queues.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.type() != QDBusMessage::MethodCallMessage) {
            return false;
        }
        const QString interface = message.interface();
        const QString own_interface = QString::fromLatin1(dbus_control::INTERFACE);
        Request request{message};
        if (interface == own_interface || interface.isEmpty()) {
            const auto verb = verb_of_method(message.member());
            if (!verb) {
                return false;
            }
            request.verb = *verb;
        } else if (interface == PROPERTIES_INTERFACE) {
            const QList<QVariant> arguments = message.arguments();
            const bool ours = !arguments.isEmpty() && arguments.at(0).toString() == own_interface;
            if (message.member() == QLatin1String("Get") && ours && arguments.size() == 2 &&
                arguments.at(1).toString() == QLatin1String(dbus_control::MUTED_PROPERTY)) {
                request.kind = RequestKind::GetMuted;
            } else if (message.member() == QLatin1String("GetAll") && ours) {
                request.kind = RequestKind::GetAll;
            } else {
                connection.send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                    QStringLiteral("org.tarvik.Tarvik has one read-only property, Muted")));
                return true;
            }
        } else {
            return false;
        }
        message.setDelayedReply(true);
        {
            std::lock_guard guard(lock_);
            requests_.push_back(std::move(request));
        }
        queued_.notify_one();
        return true;
    }

    // What the destructor gives back (only tests ever destroy the control).
    void object_registered() { owns_object_ = true; }
    void name_claimed() { owns_name_ = true; }

    void muted_changed(MuteState state) {
        if (signalled_state_ == state) {
            return;
        }
        signalled_state_ = state;
        QDBusMessage signal =
            QDBusMessage::createSignal(QString::fromLatin1(dbus_control::OBJECT_PATH), PROPERTIES_INTERFACE,
                                       QStringLiteral("PropertiesChanged"));
        signal << QString::fromLatin1(dbus_control::INTERFACE)
               << QVariantMap{{QString::fromLatin1(dbus_control::MUTED_PROPERTY),
                               QVariant(state == MuteState::Muted)}}
               << QStringList();
        connection_.send(signal);
    }

  private:
    void answer_calls() {
        while (true) {
            Request request;
            {
                std::unique_lock guard(lock_);
                queued_.wait(guard, [this] { return stopping_ || !requests_.empty(); });
                if (stopping_) {
                    return;
                }
                request = std::move(requests_.front());
                requests_.pop_front();
            }
            // A QDBusConnection may send from any thread.
            connection_.send(answered(request));
        }
    }

    QDBusMessage answered(const Request& request) {
        if (!caller_is_this_user(connection_, request.call.service())) {
            return request.call.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                 QStringLiteral("only this user's programs may use Tarvik"));
        }
        QString no_answer = QStringLiteral("its control loop did not answer");
        try {
            if (const auto state =
                    answer_(request.kind == RequestKind::Verb ? request.verb : ControlVerb::Query)) {
                return reply_with_state(request, *state);
            }
        } catch (const std::exception& failure) {
            no_answer = QString::fromStdString(failure.what());
        } catch (...) {
            // Told to the caller as no answer; the next call is tried again.
        }
        return request.call.createErrorReply(QString::fromLatin1(dbus_control::NO_ANSWER_ERROR), no_answer);
    }

    QDBusConnection connection_;
    Answer answer_;
    // UI thread: the state the last PropertiesChanged told; the microphones are muted at start.
    MuteState signalled_state_ = MuteState::Muted;
    bool owns_object_ = false;
    bool owns_name_ = false;
    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<Request> requests_;
    bool stopping_ = false;
    std::thread worker_;
};

DbusInstanceControlServer::DbusInstanceControlServer(std::string bus_address)
    : bus_address_(std::move(bus_address)) {}

DbusInstanceControlServer::~DbusInstanceControlServer() {
    service_.reset();
    if (!bus_address_.empty()) {
        QDBusConnection::disconnectFromBus(connection_name(this, bus_address_));
    }
}

void DbusInstanceControlServer::start(Answer answer) {
    QDBusConnection connection = bus_address_.empty()
                                     ? QDBusConnection::sessionBus()
                                     : QDBusConnection::connectToBus(QString::fromStdString(bus_address_),
                                                                     connection_name(this, bus_address_));
    if (!connection.isConnected()) {
        throw std::runtime_error("no session bus (" + connection.lastError().message().toStdString() + ")");
    }
    auto service = std::make_unique<Service>(connection, std::move(answer));
    const QString path = QString::fromLatin1(dbus_control::OBJECT_PATH);
    if (!connection.registerVirtualObject(path, service.get())) {
        throw std::runtime_error("the object " + path.toStdString() + " is taken in this process");
    }
    service->object_registered();
    // The name last: a call that finds it finds the object. Never queued behind, nor given up to, another
    // owner: the command line must reach this instance or none.
    const auto claim = connection.interface()->registerService(
        QString::fromLatin1(dbus_control::SERVICE), QDBusConnectionInterface::DontQueueService,
        QDBusConnectionInterface::DontAllowReplacement);
    if (!claim.isValid()) {
        throw std::runtime_error(std::string("the name ") + dbus_control::SERVICE +
                                 " could not be claimed (" + claim.error().message().toStdString() + ")");
    }
    if (claim.value() != QDBusConnectionInterface::ServiceRegistered) {
        const auto owner_pid = connection.interface()->servicePid(QString::fromLatin1(dbus_control::SERVICE));
        throw ControlNameTaken(
            std::string("the name ") + dbus_control::SERVICE + " is taken on the session bus" +
            (owner_pid.isValid() ? " by process " + std::to_string(owner_pid.value()) : ""));
    }
    service->name_claimed();
    service_ = std::move(service);
}

void DbusInstanceControlServer::muted_changed(MuteState state) {
    if (service_) {
        service_->muted_changed(state);
    }
}

}  // namespace tarvik::platform
