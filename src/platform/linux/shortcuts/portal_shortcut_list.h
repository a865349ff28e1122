#pragma once

#include <QDBusArgument>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace tarvik::platform {

// One entry of the portal's shortcut lists (D-Bus a(sa{sv})): an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};
using PortalShortcutList = QList<PortalShortcut>;

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

// Makes the list known to QtDBus, once per process, before any call or signal uses it.
void register_portal_shortcut_types();

}  // namespace tarvik::platform

Q_DECLARE_METATYPE(tarvik::platform::PortalShortcut)
