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

void OpenMenuAt(QMenu* menu, QPoint point) {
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
    menu->popup(QPoint(at.x, at.y));
}

TrayIcon::TrayIcon(QWidget* mainWindow)
    : QObject(mainWindow), mainWindow_(mainWindow), icon_(new QSystemTrayIcon(this)) {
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

void TrayIcon::SetIconVisible(bool visible) {
    icon_->setVisible(visible);
}

bool TrayIcon::IconVisible() const {
    return icon_->isVisible();
}

bool TrayIcon::TrayAvailable() const {
    return probe_ ? probe_() : QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::Activate(QSystemTrayIcon::ActivationReason reason) {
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
        // have been handled, and takes the place of the menu opened above.
        QTimer::singleShot(0, this, &TrayIcon::PopupAtPointer);
        break;
    case QSystemTrayIcon::DoubleClick: // would click the default item; there is none
    case QSystemTrayIcon::Unknown:
        break;
    }
}

void TrayIcon::PopupAtPointer() {
    if (popupMenu_) OpenMenuAt(popupMenu_, QCursor::pos());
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
