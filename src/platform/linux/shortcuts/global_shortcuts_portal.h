#pragma once

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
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

class PortalSession;

// The hotkeys through the desktop's global-shortcuts portal (org.freedesktop.portal.GlobalShortcuts) on the
// session bus: one session with the shortcuts "toggle", in push-to-talk mode "push-to-talk", and "mute",
// "unmute" and "push-to-mute" for those hotkeys that are set, whose Activated and Deactivated signals go
// into the loop's DesktopShortcutState as their hotkeys' keys. Where the portal or its
// interface is missing, or the desktop refuses the shortcuts, the loop keeps the X11 keys. When the session
// closes, the portal goes away or the bus does, every shortcut counts as released and the binding is tried
// again, with a growing pause. The requests and the session's life are PortalSession's. UI thread only.
class PortalGlobalShortcuts final : public QObject, public GlobalShortcuts {
    Q_OBJECT

  public:
    // `announce` gets the binding the first time the hotkeys' path is known.
    PortalGlobalShortcuts(std::shared_ptr<DesktopShortcutState> state,
                          std::function<void(const HotkeyBinding&)> announce);
    ~PortalGlobalShortcuts() override;
    PortalGlobalShortcuts(const PortalGlobalShortcuts&) = delete;
    PortalGlobalShortcuts& operator=(const PortalGlobalShortcuts&) = delete;

    void bind(const DesktopHotkeys& hotkeys) override;
    void observe(std::function<void(const HotkeyBinding&)> observer) override;

  private slots:
    // Activated, Deactivated and ShortcutsChanged of the session.
    void on_shortcuts_signal(const QDBusMessage& message);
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
    void create_session();
    void bind_shortcuts();
    // Whether an answer that `attempt` awaited in `step` still counts.
    bool current(std::uint64_t attempt, Step step) const { return attempt == attempt_ && step_ == step; }
    void request_failed(const QDBusError& error);
    void bound(const PortalShortcutList& shortcuts);
    void fail(const HotkeyFallback& fallback, Retry retry);
    void close_session();
    void report(const HotkeyBinding& binding);
    PortalShortcutList shortcuts_to_bind() const;
    // The hotkey of a shortcut that is bound; nothing for one that is not.
    std::optional<std::string> hotkey_of(DesktopShortcutState::Shortcut shortcut) const;
    void take_triggers(const PortalShortcutList& shortcuts, HotkeyBinding& binding) const;

    std::shared_ptr<DesktopShortcutState> state_;
    std::function<void(const HotkeyBinding&)> announce_;
    std::function<void(const HotkeyBinding&)> observer_;
    std::optional<HotkeyBinding> binding_;
    bool announced_ = false;

    DesktopHotkeys hotkeys_;
    bool wanted_ = false;

    QString bus_name_;
    std::optional<QDBusConnection> bus_;
    // The watch on the portal's name, and the session, both of the current connection.
    std::unique_ptr<QDBusServiceWatcher> portal_watcher_;
    std::unique_ptr<PortalSession> session_;
    QTimer retry_timer_;
    int retry_delay_ms_;
    std::uint64_t attempt_ = 0;
    Step step_ = Step::Idle;
};

}  // namespace tarvik::platform
