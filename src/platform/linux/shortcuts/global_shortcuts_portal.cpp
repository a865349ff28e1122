#include "platform/linux/shortcuts/global_shortcuts_portal.h"

#include <QDBusError>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QFileInfo>
#include <QMetaMethod>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "mute/chord.h"
#include "mute/hotkey.h"
#include "platform/linux/shortcuts/portal_session.h"
#include "platform/linux/shortcuts/portal_trigger.h"

namespace tarvik::platform {
namespace {

const QString SHORTCUTS_INTERFACE = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
using Shortcut = DesktopShortcutState::Shortcut;

// Each shortcut as the desktop lists it to the user, and where its binding goes.
struct ShortcutSpec {
    Shortcut shortcut;
    const char* id;
    const char* description;
    std::string HotkeyBinding::*trigger;
};
constexpr ShortcutSpec SHORTCUTS[] = {
    {Shortcut::Toggle, "toggle", "Open or close the microphones", &HotkeyBinding::toggle_trigger},
    {Shortcut::PushToTalk, "push-to-talk", "Open the microphones while held", &HotkeyBinding::ptt_trigger},
    {Shortcut::Mute, "mute", "Mute the microphones", &HotkeyBinding::mute_trigger},
    {Shortcut::Unmute, "unmute", "Open the microphones", &HotkeyBinding::unmute_trigger},
    {Shortcut::PushToMute, "push-to-mute", "Mute the microphones while held", &HotkeyBinding::ptm_trigger},
};

constexpr int FIRST_RETRY_DELAY_MS = 1000;
constexpr int LAST_RETRY_DELAY_MS = 60000;

KeySet keys_of_hotkey(const std::string& hotkey) {
    const auto chord = parse_hotkey(hotkey);
    return chord ? keys_of(*chord) : KeySet();
}

PortalShortcut shortcut(const char* id, const char* description, const std::string& hotkey) {
    PortalShortcut entry{QString::fromLatin1(id),
                         {{QStringLiteral("description"), QString::fromUtf8(description)}}};
    if (const auto trigger = preferred_trigger(hotkey)) {
        entry.properties.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(*trigger));
    }
    return entry;
}

std::string trigger_description(const PortalShortcutList& shortcuts, const char* id) {
    for (const auto& entry : shortcuts) {
        if (entry.id == QLatin1String(id)) {
            return entry.properties.value(QStringLiteral("trigger_description")).toString().toStdString();
        }
    }
    return {};
}

// The session bus's address, read anew for every connection: a bus that came back may have another. Without
// one libdbus would start a bus of its own through X11 autolaunch, a process nobody ends.
std::optional<QString> session_bus_address() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && *address != '\0') {
        return QString::fromLocal8Bit(address);
    }
    const char* runtime_dir = std::getenv("XDG_RUNTIME_DIR");
    if (runtime_dir == nullptr || *runtime_dir == '\0') {
        return std::nullopt;
    }
    const QString socket = QString::fromLocal8Bit(runtime_dir) + QStringLiteral("/bus");
    if (!QFileInfo::exists(socket)) {
        return std::nullopt;
    }
    return QStringLiteral("unix:path=") + socket;
}

// The session's token: the same for the same hotkeys, another for others. KDE's backend keeps the shortcuts,
// and the keys the user gave them, under the token where the portal knows no application id, so a session
// made anew after a closed session or the portal's restart finds the user's keys again instead of a second
// set; changed hotkeys make a set of their own, with the new preferred triggers, as the user asked. FNV-1a: a
// hash that stays the same across builds. The optional hotkeys count only once set, so that the token of
// toggle and push-to-talk alone stays what it was before they existed.
QString session_token(const DesktopHotkeys& hotkeys) {
    std::uint32_t hash = 2166136261U;
    const auto add = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 16777619U;
    };
    const auto add_text = [&add](const std::string& text) {
        for (const char c : text) {
            add(static_cast<unsigned char>(c));
        }
    };
    add_text(hotkeys.toggle);
    add(hotkeys.push_to_talk ? 1 : 0);
    add_text(hotkeys.push_to_talk.value_or(std::string()));
    // Each behind a mark of its own, which no hotkey holds, so that "f5" as mute differs from "f5" as unmute.
    unsigned char mark = 0xF1;
    for (const std::string* optional : {&hotkeys.mute, &hotkeys.unmute, &hotkeys.push_to_mute}) {
        if (!optional->empty()) {
            add(mark);
            add_text(*optional);
        }
        ++mark;
    }
    return QStringLiteral("tarvik_%1").arg(hash, 8, 16, QLatin1Char('0'));
}

bool is_missing_service(const QDBusError& error) {
    return error.type() == QDBusError::ServiceUnknown ||
           error.name() == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
}

bool is_missing_interface(const QDBusError& error) {
    return error.type() == QDBusError::UnknownMethod || error.type() == QDBusError::UnknownInterface ||
           error.type() == QDBusError::UnknownProperty || error.type() == QDBusError::InvalidArgs ||
           error.type() == QDBusError::UnknownObject;
}

}  // namespace

PortalGlobalShortcuts::PortalGlobalShortcuts(std::shared_ptr<DesktopShortcutState> state,
                                             std::function<void(const HotkeyBinding&)> announce)
    : state_(std::move(state)), announce_(std::move(announce)), retry_delay_ms_(FIRST_RETRY_DELAY_MS) {
    register_portal_shortcut_types();
    retry_timer_.setSingleShot(true);
    connect(&retry_timer_, &QTimer::timeout, this, [this] { start_attempt(); });
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    close_session();
    drop_bus();
}

void PortalGlobalShortcuts::bind(const DesktopHotkeys& hotkeys) {
    hotkeys_ = hotkeys;
    wanted_ = true;
    retry_timer_.stop();
    retry_delay_ms_ = FIRST_RETRY_DELAY_MS;
    // The old session's shortcuts are the old hotkeys: none of them counts while the new ones are bound.
    close_session();
    state_->release_all();
    start_attempt();
}

void PortalGlobalShortcuts::observe(std::function<void(const HotkeyBinding&)> observer) {
    observer_ = std::move(observer);
    if (observer_ && binding_) {
        observer_(*binding_);
    }
}

bool PortalGlobalShortcuts::connect_bus() {
    if (bus_ && bus_->isConnected()) {
        return true;
    }
    drop_bus();
    const auto address = session_bus_address();
    if (!address) {
        return false;
    }
    bus_name_ = QStringLiteral("tarvik-portal-%1").arg(attempt_);
    bus_ = QDBusConnection::connectToBus(*address, bus_name_);
    if (!bus_->isConnected()) {
        drop_bus();
        return false;
    }
    // A new connection has asked for no session yet.
    session_ = std::make_unique<PortalSession>(
        *bus_, SHORTCUTS_INTERFACE, [this] { fail({FallbackReason::SessionClosed}, Retry::Later); });
    // The signals are taken whole and their arguments read here: QtDBus refuses to match slots typed with
    // an object path and a 64-bit timestamp to them.
    for (const char* name : {"Activated", "Deactivated", "ShortcutsChanged"}) {
        bus_->connect(PORTAL_SERVICE, PORTAL_PATH, SHORTCUTS_INTERFACE, QString::fromLatin1(name), this,
                      SLOT(on_shortcuts_signal(QDBusMessage)));
    }
    bus_->connect(QString(), QStringLiteral("/org/freedesktop/DBus/Local"),
                  QStringLiteral("org.freedesktop.DBus.Local"), QStringLiteral("Disconnected"), this,
                  SLOT(on_bus_disconnected()));
    portal_watcher_ = std::make_unique<QDBusServiceWatcher>(PORTAL_SERVICE, *bus_,
                                                            QDBusServiceWatcher::WatchForUnregistration);
    connect(portal_watcher_.get(), &QDBusServiceWatcher::serviceUnregistered, this,
            &PortalGlobalShortcuts::on_portal_gone);
    return true;
}

void PortalGlobalShortcuts::drop_bus() {
    // Both hold the connection: they go before it is closed.
    portal_watcher_.reset();
    session_.reset();
    if (bus_) {
        bus_.reset();
        QDBusConnection::disconnectFromBus(bus_name_);
    }
}

void PortalGlobalShortcuts::start_attempt() {
    ++attempt_;
    if (session_) {
        session_->stop_awaiting();
    }
    step_ = Step::Probing;
    if (!connect_bus()) {
        fail({FallbackReason::NoSessionBus}, Retry::Later);
        return;
    }
    // Newer portals learn a host program's id this way; where the registry is missing the call fails, and
    // nothing depends on it.
    bus_->asyncCall(QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH,
                                                   QStringLiteral("org.freedesktop.host.portal.Registry"),
                                                   QStringLiteral("Register"))
                    << QStringLiteral("org.tarvik.tarvik") << QVariantMap());
    auto get_version = QDBusMessage::createMethodCall(PORTAL_SERVICE, PORTAL_PATH,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get_version << SHORTCUTS_INTERFACE << QStringLiteral("version");
    auto* call = new QDBusPendingCallWatcher(bus_->asyncCall(get_version), this);
    connect(call, &QDBusPendingCallWatcher::finished, this,
            [this, attempt = attempt_](QDBusPendingCallWatcher* finished) { on_version(finished, attempt); });
}

void PortalGlobalShortcuts::on_version(QDBusPendingCallWatcher* call, std::uint64_t attempt) {
    call->deleteLater();
    if (!current(attempt, Step::Probing)) {
        return;
    }
    const QDBusPendingReply<QDBusVariant> reply = *call;
    if (reply.isError()) {
        if (is_missing_service(reply.error())) {
            fail({FallbackReason::NoPortal}, Retry::Later);
        } else if (is_missing_interface(reply.error())) {
            fail({FallbackReason::NoShortcutsInterface}, Retry::Never);
        } else {
            fail({FallbackReason::PortalError, reply.error().message().toStdString()}, Retry::Later);
        }
        return;
    }
    if (reply.value().variant().toUInt() == 0) {
        fail({FallbackReason::NoShortcutsInterface}, Retry::Never);
        return;
    }
    session_->close_leftover([this, attempt = attempt_] {
        if (current(attempt, Step::Probing)) {
            create_session();
        }
    });
}

std::optional<std::string> PortalGlobalShortcuts::hotkey_of(Shortcut which) const {
    switch (which) {
        case Shortcut::Toggle:
            return hotkeys_.toggle;
        case Shortcut::PushToTalk:
            return hotkeys_.push_to_talk;
        case Shortcut::Mute:
        case Shortcut::Unmute:
        case Shortcut::PushToMute: {
            const std::string& hotkey = which == Shortcut::Mute     ? hotkeys_.mute
                                        : which == Shortcut::Unmute ? hotkeys_.unmute
                                                                    : hotkeys_.push_to_mute;
            return hotkey.empty() ? std::nullopt : std::optional<std::string>(hotkey);
        }
    }
    return std::nullopt;
}

PortalShortcutList PortalGlobalShortcuts::shortcuts_to_bind() const {
    PortalShortcutList shortcuts;
    for (const ShortcutSpec& spec : SHORTCUTS) {
        if (const auto hotkey = hotkey_of(spec.shortcut)) {
            shortcuts.append(shortcut(spec.id, spec.description, *hotkey));
        }
    }
    return shortcuts;
}

void PortalGlobalShortcuts::take_triggers(const PortalShortcutList& shortcuts, HotkeyBinding& binding) const {
    for (const ShortcutSpec& spec : SHORTCUTS) {
        binding.*spec.trigger =
            hotkey_of(spec.shortcut) ? trigger_description(shortcuts, spec.id) : std::string();
    }
}

void PortalGlobalShortcuts::create_session() {
    step_ = Step::Creating;
    // The shortcuts go here too: some backends register only what the session was created with.
    session_->create(
        session_token(hotkeys_), {{QStringLiteral("shortcuts"), QVariant::fromValue(shortcuts_to_bind())}},
        [this, attempt = attempt_](bool open) {
            if (!current(attempt, Step::Creating)) {
                return;
            }
            if (!open) {
                // No user was asked yet: the backend could not make the session. KDE's does so once when the
                // portal came back and the backend still holds the session the dead portal made under our
                // name; the portal then closes that one, and the next try succeeds.
                fail({FallbackReason::NoSession}, Retry::Later);
                return;
            }
            bind_shortcuts();
        },
        [this, attempt = attempt_](const QDBusError& error) {
            if (current(attempt, Step::Creating)) {
                request_failed(error);
            }
        });
}

void PortalGlobalShortcuts::bind_shortcuts() {
    step_ = Step::Binding;
    session_->request(
        QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_->path())), QVariant::fromValue(shortcuts_to_bind()),
         QString()},
        {},
        [this, attempt = attempt_](uint code, const QVariantMap& results) {
            if (!current(attempt, Step::Binding)) {
                return;
            }
            if (code != 0) {
                fail({code == 1 ? FallbackReason::Declined : FallbackReason::Refused}, Retry::Never);
                return;
            }
            bound(qdbus_cast<PortalShortcutList>(results.value(QStringLiteral("shortcuts"))));
        },
        [this, attempt = attempt_](const QDBusError& error) {
            if (current(attempt, Step::Binding)) {
                request_failed(error);
            }
        });
}

void PortalGlobalShortcuts::request_failed(const QDBusError& error) {
    if (is_missing_interface(error)) {
        fail({FallbackReason::NoShortcutsInterface}, Retry::Never);
    } else {
        fail({FallbackReason::PortalError, error.message().toStdString()}, Retry::Later);
    }
}

void PortalGlobalShortcuts::bound(const PortalShortcutList& shortcuts) {
    step_ = Step::Bound;
    retry_delay_ms_ = FIRST_RETRY_DELAY_MS;
    DesktopShortcutState::ShortcutKeys keys;
    for (const ShortcutSpec& spec : SHORTCUTS) {
        if (const auto hotkey = hotkey_of(spec.shortcut)) {
            keys.at(static_cast<std::size_t>(spec.shortcut)) = keys_of_hotkey(*hotkey);
        }
    }
    state_->use_desktop_shortcuts(keys);
    HotkeyBinding binding;
    binding.path = HotkeyPath::DesktopShortcuts;
    take_triggers(shortcuts, binding);
    report(binding);
}

void PortalGlobalShortcuts::on_shortcuts_signal(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (step_ != Step::Bound || !session_ || arguments.size() < 2 ||
        arguments.front().value<QDBusObjectPath>().path() != session_->path()) {
        return;
    }
    if (message.member() == QStringLiteral("ShortcutsChanged")) {
        if (!binding_) {
            return;
        }
        const auto shortcuts = qdbus_cast<PortalShortcutList>(arguments.at(1));
        HotkeyBinding binding = *binding_;
        take_triggers(shortcuts, binding);
        report(binding);
        return;
    }
    const bool held = message.member() == QStringLiteral("Activated");
    if (!held && message.member() != QStringLiteral("Deactivated")) {
        return;
    }
    const QString id = arguments.at(1).toString();
    for (const ShortcutSpec& spec : SHORTCUTS) {
        if (id == QLatin1String(spec.id) && hotkey_of(spec.shortcut)) {
            state_->set_held(spec.shortcut, held);
        }
    }
}

void PortalGlobalShortcuts::on_portal_gone() {
    if (step_ == Step::Idle || !session_) {
        return;
    }
    session_->forget_session();
    fail({FallbackReason::PortalGone}, Retry::Later);
}

void PortalGlobalShortcuts::on_bus_disconnected() {
    if (session_) {
        session_->connection_lost();
    }
    // Not from inside the connection's own signal: the connection is dropped once this returns.
    QTimer::singleShot(0, this, [this] { drop_bus(); });
    fail({FallbackReason::BusGone}, Retry::Later);
}

void PortalGlobalShortcuts::close_session() {
    if (session_) {
        session_->close();
    }
}

void PortalGlobalShortcuts::fail(const HotkeyFallback& fallback, Retry retry) {
    // Released first: nothing may stay held while the rest is tidied.
    state_->use_x11_keys();
    close_session();
    if (session_) {
        session_->stop_awaiting();
    }
    step_ = Step::Idle;
    HotkeyBinding binding;
    binding.path = HotkeyPath::X11WindowsOnly;
    binding.fallback = fallback;
    report(binding);
    if (retry == Retry::Later && wanted_) {
        retry_timer_.start(retry_delay_ms_);
        retry_delay_ms_ = std::min(retry_delay_ms_ * 2, LAST_RETRY_DELAY_MS);
    }
}

void PortalGlobalShortcuts::report(const HotkeyBinding& binding) {
    if (binding_ == binding) {
        return;
    }
    binding_ = binding;
    if (!announced_ && announce_) {
        announced_ = true;
        announce_(binding);
    }
    if (observer_) {
        observer_(binding);
    }
}

}  // namespace tarvik::platform
