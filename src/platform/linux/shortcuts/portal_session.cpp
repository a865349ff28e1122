#include "platform/linux/shortcuts/portal_session.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <utility>

namespace tarvik::platform {
namespace {

const QString REQUEST_INTERFACE = QStringLiteral("org.freedesktop.portal.Request");
const QString SESSION_INTERFACE = QStringLiteral("org.freedesktop.portal.Session");
const QString RESPONSE = QStringLiteral("Response");
const QString CLOSED = QStringLiteral("Closed");
const QString CLOSE = QStringLiteral("Close");

}  // namespace

PortalSession::PortalSession(QDBusConnection bus, QString portal_interface,
                             std::function<void()> closed_by_desktop)
    : bus_(std::move(bus)),
      interface_(std::move(portal_interface)),
      closed_by_desktop_(std::move(closed_by_desktop)) {}

PortalSession::~PortalSession() {
    stop_awaiting();
    if (is_open() && bus_.isConnected()) {
        bus_.disconnect(PORTAL_SERVICE, session_path_, SESSION_INTERFACE, CLOSED, this,
                        SLOT(on_closed(QVariantMap, QDBusMessage)));
    }
}

// The portal names a request's and a session's objects after our connection and the token.
QString PortalSession::object_path(const char* kind, const QString& token) const {
    QString sender = bus_.baseService().mid(1);
    sender.replace('.', '_');
    return QStringLiteral("/org/freedesktop/portal/desktop/%1/%2/%3")
        .arg(QString::fromLatin1(kind), sender, token);
}

void PortalSession::request(const QString& method, QVariantList arguments, QVariantMap options,
                            Answered answered, Failed failed) {
    const QString token = QStringLiteral("tarvik%1").arg(++token_counter_);
    request_token_ = token;
    // Subscribed before the call, so that an answer as quick as the call's own reply is not missed.
    await_response(object_path("request", token));
    answered_ = std::move(answered);
    options.insert(QStringLiteral("handle_token"), token);
    arguments.append(options);
    auto call = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH, interface_, method);
    call.setArguments(arguments);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, token, failed = std::move(failed)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                if (token != request_token_) {
                    return;  // given up, or answered already
                }
                const QDBusPendingReply<QDBusObjectPath> reply = *finished;
                if (reply.isError()) {
                    stop_awaiting();
                    failed(reply.error());
                    return;
                }
                // Older portals name the request otherwise: its answer comes there.
                if (reply.value().path() != request_path_) {
                    await_response(reply.value().path());
                }
            });
}

void PortalSession::unsubscribe_response() {
    if (!request_path_.isEmpty()) {
        bus_.disconnect(PORTAL_SERVICE, request_path_, REQUEST_INTERFACE, RESPONSE, this,
                        SLOT(on_response(uint, QVariantMap, QDBusMessage)));
    }
}

void PortalSession::forget_request() {
    request_path_.clear();
    request_token_.clear();
    answered_ = nullptr;
}

void PortalSession::await_response(const QString& request_path) {
    unsubscribe_response();
    request_path_ = request_path;
    bus_.connect(PORTAL_SERVICE, request_path_, REQUEST_INTERFACE, RESPONSE, this,
                 SLOT(on_response(uint, QVariantMap, QDBusMessage)));
}

void PortalSession::stop_awaiting() {
    unsubscribe_response();
    forget_request();
}

void PortalSession::on_response(uint code, const QVariantMap& results, const QDBusMessage& message) {
    if (request_path_.isEmpty() || message.path() != request_path_) {
        return;
    }
    const Answered answered = std::move(answered_);
    stop_awaiting();
    if (answered) {
        answered(code, results);
    }
}

void PortalSession::close_leftover(std::function<void()> then) {
    if (asked_token_.isEmpty()) {
        then();
        return;
    }
    auto close = QDBusMessage::createMethodCall(PORTAL_SERVICE, object_path("session", asked_token_),
                                                SESSION_INTERFACE, CLOSE);
    auto* call = new QDBusPendingCallWatcher(bus_.asyncCall(close), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [then = std::move(then)](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                then();
            });
}

void PortalSession::create(const QString& token, QVariantMap options, Created created, Failed failed) {
    close();
    asked_token_ = token;
    options.insert(QStringLiteral("session_handle_token"), token);
    request(
        QStringLiteral("CreateSession"), {}, std::move(options),
        [this, created = std::move(created)](uint code, const QVariantMap& results) {
            if (code == 0) {
                const QVariant handle = results.value(QStringLiteral("session_handle"));
                session_path_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                                     : handle.toString();
            }
            if (is_open()) {
                bus_.connect(PORTAL_SERVICE, session_path_, SESSION_INTERFACE, CLOSED, this,
                             SLOT(on_closed(QVariantMap, QDBusMessage)));
            }
            created(is_open());
        },
        std::move(failed));
}

void PortalSession::close() {
    if (!is_open()) {
        return;
    }
    if (bus_.isConnected()) {
        bus_.disconnect(PORTAL_SERVICE, session_path_, SESSION_INTERFACE, CLOSED, this,
                        SLOT(on_closed(QVariantMap, QDBusMessage)));
        bus_.asyncCall(
            QDBusMessage::createMethodCall(PORTAL_SERVICE, session_path_, SESSION_INTERFACE, CLOSE));
    }
    session_path_.clear();
}

void PortalSession::on_closed(const QVariantMap& /*details*/, const QDBusMessage& message) {
    if (!is_open() || message.path() != session_path_) {
        return;
    }
    session_path_.clear();  // closed already: nothing to close
    closed_by_desktop_();
}

void PortalSession::forget_session() {
    session_path_.clear();
}

void PortalSession::connection_lost() {
    // Not unsubscribed: this runs inside the dead connection's own signal, and the connection is dropped
    // with its subscriptions.
    forget_request();
    session_path_.clear();
}

}  // namespace tarvik::platform
