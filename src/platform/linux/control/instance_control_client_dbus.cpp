#include "platform/linux/control/instance_control_client_dbus.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/control/control_owner_check.h"
#include "platform/linux/control/dbus_control_names.h"

namespace tarvik::platform {
namespace {

const QString CONNECTION_NAME = QStringLiteral("tarvik-command-line");
const QString BUS = QStringLiteral("org.freedesktop.DBus");

// How many calls a command line makes before it gives up on answers that came from the wrong connection.
constexpr int ATTEMPTS = 3;

// The command line tells what happened in one line of its own. Qt's D-Bus module may warn from its thread
// while the connection winds down (seen: "Trying to construct an instance of an invalid type" after a call
// that found no instance), which tells the user nothing and would make that line three.
void drop_qt_message(QtMsgType, const QMessageLogContext&, const QString&) {}

// `service`: the unique name of the connection that owns the control's name, never the name itself, so that
// the call goes to the owner that was checked even if the name changes hands meanwhile.
QDBusMessage call_for(ControlVerb verb, const QString& service) {
    const QString path = QString::fromLatin1(dbus_control::OBJECT_PATH);
    const QString interface = QString::fromLatin1(dbus_control::INTERFACE);
    switch (verb) {
        case ControlVerb::Toggle:
            return QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Toggle"));
        case ControlVerb::Mute:
            return QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Mute"));
        case ControlVerb::Unmute:
            return QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Unmute"));
        case ControlVerb::ShowWindow:
            return QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("ShowWindow"));
        case ControlVerb::Query:
            break;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interface << QString::fromLatin1(dbus_control::MUTED_PROPERTY);
    return get;
}

// The state a reply carries as a boolean, true for muted: the methods' own, or the property's inside its
// variant.
std::optional<MuteState> mute_state_in(const QDBusMessage& reply) {
    if (reply.arguments().isEmpty()) {
        return std::nullopt;
    }
    QVariant value = reply.arguments().constFirst();
    if (value.canConvert<QDBusVariant>()) {
        value = qvariant_cast<QDBusVariant>(value).variant();
    }
    if (value.metaType().id() != QMetaType::Bool) {
        return std::nullopt;
    }
    return mute_state_for(value.toBool());
}

ControlReply failed(std::string detail) {
    return {ControlReply::Outcome::Failed, MuteState::Muted, std::move(detail)};
}

QDBusMessage bus_call(const QString& method, const QString& argument) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(BUS, QStringLiteral("/org/freedesktop/DBus"), BUS, method);
    call << argument;
    return call;
}

// The bus lets any connection of this user see a call (eavesdropping) and send a reply to it, and replies are
// matched by their serial alone: the first to arrive ends the call. So a reply counts only when the bus says
// it came from `replier`: the bus writes every message's sender itself. An error with no sender at all is the
// library's own (a time-out, a lost connection). Nothing: the reply came from someone else and is not
// believed; the real one, coming later, was dropped with the call.
std::optional<QDBusMessage> call_answered_by(QDBusConnection& connection, const QDBusMessage& call,
                                             const QString& replier, std::chrono::milliseconds timeout) {
    QDBusMessage reply = connection.call(call, QDBus::Block, static_cast<int>(timeout.count()));
    const QString sender = reply.service();
    const bool local_error = reply.type() == QDBusMessage::ErrorMessage && sender.isEmpty();
    const bool bus_error = reply.type() == QDBusMessage::ErrorMessage && sender == BUS;
    if (sender == replier || local_error || bus_error) {
        return reply;
    }
    return std::nullopt;
}

// A call to the bus itself, made again while what comes back is not the bus's.
std::optional<QDBusMessage> ask_bus(QDBusConnection& connection, const QDBusMessage& call,
                                    std::chrono::milliseconds timeout) {
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (auto reply = call_answered_by(connection, call, BUS, timeout)) {
            return reply;
        }
    }
    return std::nullopt;
}

std::string error_text(const QDBusMessage& reply) {
    const std::string message = reply.errorMessage().toStdString();
    return message.empty() ? reply.errorName().toStdString() : message;
}

// The connection that owns the control's name, checked: its unique name, or the reply that says why not.
struct CheckedOwner {
    QString unique_name;
    std::optional<ControlReply> refusal;
};

CheckedOwner checked_owner(QDBusConnection& connection, const std::filesystem::path& own_program,
                           std::chrono::milliseconds timeout) {
    const QString service = QString::fromLatin1(dbus_control::SERVICE);
    const auto owner = ask_bus(connection, bus_call(QStringLiteral("GetNameOwner"), service), timeout);
    if (!owner) {
        return {{}, failed("the session bus's answers came from another connection")};
    }
    if (owner->type() != QDBusMessage::ReplyMessage || owner->arguments().isEmpty()) {
        // NameHasNoOwner, or no bus any more: nobody runs.
        return {{}, ControlReply{ControlReply::Outcome::NoInstance, MuteState::Muted, error_text(*owner)}};
    }
    const QString unique_name = owner->arguments().constFirst().toString();
    const auto credentials =
        ask_bus(connection, bus_call(QStringLiteral("GetConnectionCredentials"), unique_name), timeout);
    if (!credentials || credentials->type() != QDBusMessage::ReplyMessage ||
        credentials->arguments().isEmpty()) {
        return {{},
                failed("the owner of " + std::string(dbus_control::SERVICE) +
                       " could not be checked, so its answer is not trusted")};
    }
    const QVariantMap values =
        qdbus_cast<QVariantMap>(credentials->arguments().constFirst().value<QDBusArgument>());
    bool has_uid = false;
    bool has_pid = false;
    const uint uid = values.value(QStringLiteral("UnixUserID")).toUInt(&has_uid);
    const uint pid = values.value(QStringLiteral("ProcessID")).toUInt(&has_pid);
    const std::string not_tarvik =
        !has_uid || !has_pid
            ? std::string("the bus does not say who holds it")
            : why_owner_is_not_tarvik(static_cast<uid_t>(uid), static_cast<pid_t>(pid), own_program);
    if (!not_tarvik.empty()) {
        return {{},
                failed(std::string(dbus_control::SERVICE) +
                       " on the session bus is not Tarvik's: " + not_tarvik + "; its answer is not trusted")};
    }
    return {unique_name, std::nullopt};
}

ControlReply reply_to(const QDBusMessage& reply, std::chrono::milliseconds timeout) {
    if (reply.type() == QDBusMessage::ReplyMessage) {
        if (const auto state = mute_state_in(reply)) {
            return {ControlReply::Outcome::Done, *state, {}};
        }
        return failed("it gave an answer that is not a mute state");
    }
    if (reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
        return {ControlReply::Outcome::NoInstance, MuteState::Muted, reply.errorMessage().toStdString()};
    }
    switch (QDBusError(reply).type()) {
        case QDBusError::ServiceUnknown:
        case QDBusError::Disconnected:
            return {ControlReply::Outcome::NoInstance, MuteState::Muted, reply.errorMessage().toStdString()};
        case QDBusError::NoReply:
        case QDBusError::Timeout:
        case QDBusError::TimedOut:
            return failed("it did not answer within " + std::to_string(timeout.count() / 1000) + " s");
        default:
            break;
    }
    return failed(error_text(reply));
}

// The verb to the checked owner. When another connection's reply ended a call, the owner still got it (the
// reply is what was forged, not the call), so the state is asked again instead of sending the verb twice.
ControlReply send_to_owner(QDBusConnection& connection, const QString& owner, ControlVerb verb,
                           std::chrono::milliseconds timeout) {
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        if (const auto reply = call_answered_by(connection, call_for(verb, owner), owner, timeout)) {
            return reply_to(*reply, timeout);
        }
        verb = ControlVerb::Query;
    }
    return failed("its answers were overtaken by another connection's, which are not trusted");
}

}  // namespace

DbusInstanceControlClient::DbusInstanceControlClient(std::string bus_address,
                                                     std::chrono::milliseconds timeout,
                                                     std::filesystem::path own_program)
    : bus_address_(std::move(bus_address)), timeout_(timeout), own_program_(std::move(own_program)) {}

ControlReply DbusInstanceControlClient::send(ControlVerb verb) {
    // Qt's D-Bus wants an application object; a core one needs no display. It keeps a reference to its
    // arguments, which therefore outlive it.
    int argc = 1;
    char name[] = "tarvik";
    char* argv[] = {name, nullptr};
    qInstallMessageHandler(drop_qt_message);
    std::unique_ptr<QCoreApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    ControlReply reply;
    {
        QDBusConnection connection =
            bus_address_.empty()
                ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, CONNECTION_NAME)
                : QDBusConnection::connectToBus(QString::fromStdString(bus_address_), CONNECTION_NAME);
        if (!connection.isConnected()) {
            reply = {ControlReply::Outcome::NoInstance, MuteState::Muted,
                     "no session bus: " + connection.lastError().message().toStdString()};
        } else {
            const CheckedOwner owner = checked_owner(connection, own_program_, timeout_);
            reply =
                owner.refusal ? *owner.refusal : send_to_owner(connection, owner.unique_name, verb, timeout_);
        }
    }
    QDBusConnection::disconnectFromBus(CONNECTION_NAME);
    return reply;
}

}  // namespace tarvik::platform
