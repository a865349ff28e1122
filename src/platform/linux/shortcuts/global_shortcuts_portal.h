#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/global_shortcuts.h"
#include "platform/linux/shortcuts/desktop_shortcut_state.h"
#include "platform/linux/shortcuts/portal_shortcut_list.h"

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

namespace tarvik::platform {

// The hotkeys through the desktop's global-shortcuts portal (org.freedesktop.portal.GlobalShortcuts) on the
// session bus: one session with the shortcuts "toggle" and, in push-to-talk mode, "push-to-talk", whose
// Activated and Deactivated signals go into the loop's DesktopShortcutState. Where the portal or its
// interface is missing, or the desktop refuses the shortcuts, the loop keeps the X11 keys. When the session
// closes, the portal goes away or the bus does, every shortcut counts as released and the binding is tried
// again, with a growing pause. UI thread only.
class PortalGlobalShortcuts final : public QObject, public GlobalShortcuts {
    Q_OBJECT

  public:
    // `announce` gets one line the first time the hotkeys' path is known.
    PortalGlobalShortcuts(std::shared_ptr<DesktopShortcutState> state,
                          std::function<void(const std::string&)> announce);
    ~PortalGlobalShortcuts() override;
    PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
    PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;

    void bind(const std::string& toggle_hotkey, const std::optional<std::string>& ptt_hotkey) override;
    void observe(std::function<void(const HotkeyBinding&)> observer) override;

  private slots:
    void on_request_response(uint code, const QVariantMap& results, const QDBusMessage& message);
    // Activated, Deactivated and ShortcutsChanged of the session.
    void on_shortcuts_signal(const QDBusMessage& message);
    void on_session_closed(const QVariantMap& details, const QDBusMessage& message);
    void on_bus_disconnected();
    void on_portal_gone();

  private:
    enum class Step { Idle, Probing, Creating, Binding, Bound };
    // Whether a failure is worth another try later: a refusal or a missing interface is not.
    enum class Retry { Later, Never };

    void start_attempt();
    bool connect_bus();
    void drop_bus();
    void on_version(QDBusPendingCallWatcher* call, std::uint64_t attempt);
    void close_leftover_session();
    void create_session();
    void bind_shortcuts();
    void await_response(const QString& request_path);
    void stop_awaiting_response();
    void on_request_sent(QDBusPendingCallWatcher* call, std::uint64_t attempt);
    void bound(const PortalShortcutList& shortcuts);
    void fail(const std::string& reason, Retry retry);
    void close_session();
    void report(const HotkeyBinding& binding);
    PortalShortcutList shortcuts_to_bind() const;
    QString next_token();

    std::shared_ptr<DesktopShortcutState> state_;
    std::function<void(const std::string&)> announce_;
    std::function<void(const HotkeyBinding&)> observer_;
    std::optional<HotkeyBinding> binding_;
    bool announced_ = false;

    std::string toggle_hotkey_;
    std::optional<std::string> ptt_hotkey_;
    bool wanted_ = false;

    QString bus_name_;
    std::optional<QDBusConnection> bus_;
    QDBusServiceWatcher* portal_watcher_ = nullptr;
    QTimer retry_timer_;
    int retry_delay_ms_;
    std::uint64_t attempt_ = 0;
    std::uint64_t token_counter_ = 0;
    Step step_ = Step::Idle;
    QString request_path_;
    QString session_path_;
    // The token of the session last asked for on this connection.
    QString asked_session_token_;
};

}  // namespace tarvik::platform
