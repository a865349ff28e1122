#include "platform/linux/control/instance_control_client_dbus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QString>
#include <QVariant>
#include <QtGlobal>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/linux/control/dbus_control_names.h"

namespace tarvik::platform {
namespace {

const QString CONNECTION_NAME = QStringLiteral("tarvik-command-line");

// The command line tells what happened in one line of its own. Qt's D-Bus module may warn from its thread
// while the connection winds down (seen: "Trying to construct an instance of an invalid type" after a call
// that found no instance), which tells the user nothing and would make that line three.
void drop_qt_message(QtMsgType, const QMessageLogContext&, const QString&) {}

QDBusMessage call_for(ControlVerb verb) {
    const QString service = QString::fromLatin1(dbus_control::SERVICE);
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
    const std::string message = reply.errorMessage().toStdString();
    return failed(message.empty() ? reply.errorName().toStdString() : message);
}

}  // namespace

DbusInstanceControlClient::DbusInstanceControlClient(std::string bus_address,
                                                     std::chrono::milliseconds timeout)
    : bus_address_(std::move(bus_address)), timeout_(timeout) {}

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
            reply = reply_to(
                connection.call(call_for(verb), QDBus::Block, static_cast<int>(timeout_.count())), timeout_);
        }
    }
    QDBusConnection::disconnectFromBus(CONNECTION_NAME);
    return reply;
}

}  // namespace tarvik::platform
