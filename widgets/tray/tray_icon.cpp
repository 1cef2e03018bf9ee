// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/tray/tray_icon.h"

#include "widgets/tray/menu_placement.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace ondrava {

namespace {
constexpr int kMaxHintLength = 63;
}

void OpenMenuAt(QMenu* menu, QPoint point, MenuMode mode) {
    if (!menu) return;
    QScreen* screen = QGuiApplication::primaryScreen();
    menu->ensurePolished();
    const QSize size = menu->sizeHint();
    MenuPoint at{point.x(), point.y()};
    if (screen) {
        const QSize area = screen->geometry().size();
        at = PlaceMenu(at, {size.width(), size.height()}, {area.width(), area.height()});
    }
    // One tray menu at a time: a second opening takes the place of the first.
    if (menu->isVisible()) menu->hide();
    if (mode == MenuMode::Modal)
        menu->exec(QPoint(at.x, at.y));
    else
        menu->popup(QPoint(at.x, at.y));
}

void BringForward(QWidget* window) {
    window->raise();
    // Wayland leaves activation to the compositor (and Qt warns when asked).
    if (ProgramPlacesWindows()) window->activateWindow();
}

TrayIcon::TrayIcon(QWidget* mainWindow)
    : QObject(mainWindow), mainWindow_(mainWindow), icon_(new QSystemTrayIcon(this)),
      protocol_(DetectTrayProtocol()) {
    setObjectName(QStringLiteral("CoolTrayIcon1"));
    connect(icon_, &QSystemTrayIcon::activated, this, &TrayIcon::Activate);
    mainWindow->installEventFilter(this);
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::SetIcon(const QIcon& icon) {
    icon_->setIcon(icon);
}

void TrayIcon::SetHint(const QString& hint) {
    icon_->setToolTip(hint.left(kMaxHintLength));
}

QString TrayIcon::Hint() const {
    return icon_->toolTip();
}

void TrayIcon::SetPopupMenu(QMenu* menu, MenuMode mode) {
    popupMenu_ = menu;
    menuMode_ = mode;
    BindMenu();
}

// A StatusNotifierItem host shows the menu itself: Qt exports the menu it is
// given over com.canonical.dbusmenu. On an XEmbed tray Qt would open that
// menu by itself on a right press, before the program's own opening at the
// fixed point, so there it is not given.
void TrayIcon::BindMenu() {
    icon_->setContextMenu(protocol_ == TrayProtocol::StatusNotifier ? popupMenu_.data() : nullptr);
}

void TrayIcon::SetProtocolForTesting(TrayProtocol protocol) {
    protocol_ = protocol;
    BindMenu();
}

void TrayIcon::SetIconVisible(bool visible) {
    iconVisible_ = visible;
    // Without any tray protocol Qt would only complain that it cannot watch
    // for an X11 tray.
    icon_->setVisible(visible && protocol_ != TrayProtocol::None);
}

bool TrayIcon::TrayAvailable() const {
    return trayProbe_ ? trayProbe_() : QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::TaskbarAvailable() const {
    return taskbarProbe_ ? taskbarProbe_() : DesktopHasPanel();
}

void TrayIcon::PopupAt(QPoint point) {
    OpenMenuAt(popupMenu_, point, menuMode_);
}

void TrayIcon::Activate(QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Unknown)
        return; // a double click would click the default item; there is none
    if (protocol_ == TrayProtocol::StatusNotifier) {
        // A click reported by the host over D-Bus: answered once the call
        // has returned, at the pointer, since the host tells no position.
        if (ProgramPlacesWindows())
            QTimer::singleShot(0, this, [this] {
                if (popupMenu_) OpenMenuAt(popupMenu_, QCursor::pos(), menuMode_);
            });
        return;
    }
    const auto press = [this](TrayButton button) {
        if (onMouseDown_) onMouseDown_(button, QCursor::pos());
    };
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        press(TrayButton::Left);
        break;
    case QSystemTrayIcon::MiddleClick:
        press(TrayButton::Middle);
        break;
    case QSystemTrayIcon::Context:
        press(TrayButton::Right);
        // The icon's own menu at the pointer comes once the waiting events
        // have been handled: it takes the place of a skinned menu opened
        // above, and follows a modal one after it has closed.
        QTimer::singleShot(0, this, &TrayIcon::PopupAtPointer);
        break;
    default:
        break;
    }
}

void TrayIcon::PopupAtPointer() {
    if (!popupMenu_) return;
    if (mainWindow_->isVisible()) BringForward(mainWindow_);
    OpenMenuAt(popupMenu_, QCursor::pos(), menuMode_);
}

// A minimise that comes from outside the program (the window manager, the
// taskbar) hides the window instead, with its recorded state left normal.
// Our own minimise (Go Tray) is not spontaneous and is left alone.
bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched == mainWindow_ && event->type() == QEvent::WindowStateChange &&
        event->spontaneous() && minimizeToTray_ && mainWindow_->isMinimized() && TrayAvailable())
        QTimer::singleShot(0, this, &TrayIcon::HideMinimisedWindow);
    return false;
}

void TrayIcon::HideMinimisedWindow() {
    if (!mainWindow_->isMinimized()) return; // restored meanwhile
    mainWindow_->hide();
    mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
}

} // namespace ondrava
