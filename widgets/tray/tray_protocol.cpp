// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/tray/tray_protocol.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QGuiApplication>
#include <QScreen>

namespace ondrava {

namespace {

bool StatusNotifierHostRegistered() {
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The order matters: interface() is null without a bus connection, so it is tested before the
    // name lookup uses it.
    if (!bus.isConnected() || !bus.interface() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusInterface host(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    // A running watcher may have no host to draw icons; a property that cannot be read converts to
    // false.
    return host.isValid() && host.property("IsStatusNotifierHostRegistered").toBool();
}

} // namespace

TrayProtocol DetectTrayProtocol() {
    if (StatusNotifierHostRegistered()) return TrayProtocol::StatusNotifier;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) return TrayProtocol::XEmbed;
    return TrayProtocol::None;
}

bool ProgramPlacesWindows() {
    // A prefix match, so that variants such as "wayland-egl" count too.
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

bool DesktopHasPanel() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // A 40-pixel panel on a 1920x1080 screen leaves 1920x1040 available, so the two differ; no
    // screen gives false.
    return screen && screen->availableGeometry() != screen->geometry();
}

} // namespace ondrava
