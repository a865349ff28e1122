#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QLatin1String>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <cstdint>
#include <functional>

namespace tarvik::platform {

// The desktop portal's name on the session bus, and its one object.
inline constexpr QLatin1String PORTAL_SERVICE("org.freedesktop.portal.Desktop");
inline constexpr QLatin1String PORTAL_PATH("/org/freedesktop/portal/desktop");

// The plumbing of a portal's session on one connection to the desktop portal: the requests, each answered
// later through an org.freedesktop.portal.Request object of its own whose Response signal is followed, and
// the session's life (asked for, closed by us, or closed by the desktop with its Closed signal). Only the
// newest request is followed: the answer to one given up, or to an older one, is ignored. A session once
// closed is never used again; what the calls are for, and whether to try again, is the caller's business.
// UI thread only.
class PortalSession final : public QObject {
    Q_OBJECT

  public:
    // A request's answer: the Response's code (0 done, 1 declined by the user, 2 ended otherwise) and
    // results.
    using Answered = std::function<void(uint code, const QVariantMap& results)>;
    // The call that made the request failed: the portal's error. The request is given up.
    using Failed = std::function<void(const QDBusError& error)>;
    // The answer to a session's creation: whether the portal opened one.
    using Created = std::function<void(bool open)>;

    // `portal_interface` is the one whose sessions these are; `closed_by_desktop` runs when the desktop
    // closes the open session.
    PortalSession(QDBusConnection bus, QString portal_interface, std::function<void()> closed_by_desktop);
    ~PortalSession() override;
    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;

    // Calls `method` of the interface with `arguments`, then `options` with the request's handle token added.
    // A request still unanswered is given up.
    void request(const QString& method, QVariantList arguments, QVariantMap options, Answered answered,
                 Failed failed);
    // Gives up the request still unanswered, if any.
    void stop_awaiting();

    // The session this connection last asked for may be one nobody follows (a creation given up before its
    // answer): it would keep its shortcuts and its name taken. Closes it, then runs `then`, whether the
    // portal still had it or not.
    void close_leftover(std::function<void()> then);
    // Asks for a session under `token` (the same token names the same session again), with `options`.
    void create(const QString& token, QVariantMap options, Created created, Failed failed);
    // Closes the open session, if any; nothing more is heard from it.
    void close();
    // The portal went away, and the session with it: nothing is left to close.
    void forget_session();
    // The connection is gone: nothing is awaited or open any more, and nothing can be sent.
    void connection_lost();

    bool is_open() const { return !session_path_.isEmpty(); }
    // The open session's object path; empty when none is open.
    const QString& path() const { return session_path_; }

  private slots:
    void on_response(uint code, const QVariantMap& results, const QDBusMessage& message);
    void on_closed(const QVariantMap& details, const QDBusMessage& message);

  private:
    void await_response(const QString& request_path);
    // The followed request's Response no longer reaches on_response.
    void unsubscribe_response();
    // Nothing is awaited any more (what was subscribed is the caller's to end).
    void forget_request();
    QString object_path(const char* kind, const QString& token) const;

    QDBusConnection bus_;
    QString interface_;
    std::function<void()> closed_by_desktop_;
    std::uint64_t token_counter_ = 0;
    // The request followed: its token, the path its answer comes on, and who gets it.
    QString request_token_;
    QString request_path_;
    Answered answered_;
    QString session_path_;
    // The token of the session last asked for on this connection.
    QString asked_token_;
};

}  // namespace tarvik::platform
