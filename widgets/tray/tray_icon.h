// SPDX-License-Identifier: GPL-3.0-or-later
// The tray icon: the program's icon and tooltip in the notification area for
// the whole run, presses on it, its pop-up menu, and hiding the main window
// when the program is minimised.
//
// Qt's system tray icon speaks StatusNotifierItem to a host on D-Bus and
// otherwise, on X11, XEmbed to a tray (such as trayer); it registers the icon
// again by itself when the notification area is re-created.
//
// On an XEmbed tray the program sees the presses and places the menu itself.
// Qt reports them as activations, which map to presses like this:
//   Trigger     -> left press
//   Context     -> right press, then the menu at the pointer
//   MiddleClick -> middle press
//   DoubleClick -> nothing (the menu has no default item)
// A StatusNotifierItem host reports clicks, not presses, shows the menu
// exported over D-Bus itself on a right click and places it near the icon.
// A left or middle click (or a host asking for the menu) opens the menu once
// at the pointer, where the program may place windows at all.
#pragma once

#include "widgets/tray/tray_protocol.h"

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

class QMenu;
class QWidget;

namespace ondrava {

enum class TrayButton { Left, Right, Middle };

// The skinned menu returns at once when opened; the system's ordinary menu
// is modal and returns when it has closed.
enum class MenuMode { Modeless, Modal };

// Opens MENU with its top-left corner at POINT (screen pixels), placed by
// PlaceMenu on the primary screen. A menu already open closes first, so one
// menu is open at a time.
void OpenMenuAt(QMenu* menu, QPoint point, MenuMode mode);

// Raises WINDOW and gives it the focus where the window system lets a
// program do so.
void BringForward(QWidget* window);

class TrayIcon : public QObject {
    Q_OBJECT
  public:
    // The icon belongs to MAINWINDOW, which it hides when the program is
    // minimised (see SetMinimizeToTray).
    explicit TrayIcon(QWidget* mainWindow);
    ~TrayIcon() override;

    void SetIcon(const QIcon& icon);
    // The tray shows at most 63 characters of it.
    void SetHint(const QString& hint);
    QString Hint() const;
    // The icon's menu: the one opened at the pointer after a right press,
    // and the one a StatusNotifierItem host shows.
    void SetPopupMenu(QMenu* menu, MenuMode mode);
    MenuMode PopupMenuMode() const { return menuMode_; }
    void SetOnMouseDown(std::function<void(TrayButton, QPoint)> handler) {
        onMouseDown_ = std::move(handler);
    }
    void SetMinimizeToTray(bool on) { minimizeToTray_ = on; }
    // The icon is in the notification area whenever one exists; with no
    // protocol at all there is nothing to register with.
    void SetIconVisible(bool visible);
    bool IconVisible() const { return iconVisible_; }

    TrayProtocol Protocol() const { return protocol_; }
    void SetProtocolForTesting(TrayProtocol protocol);

    // True when a notification area exists to hide the window in. Where
    // there is none, hiding the window would leave no way back to it.
    bool TrayAvailable() const;
    // True when a taskbar (a panel) can bring a minimised window back.
    bool TaskbarAvailable() const;
    void SetTrayProbeForTesting(std::function<bool()> probe) { trayProbe_ = std::move(probe); }
    void SetTaskbarProbeForTesting(std::function<bool()> probe) {
        taskbarProbe_ = std::move(probe);
    }

    // Opens the icon's menu with its top-left corner at POINT (screen
    // pixels), moved to stay on the primary screen.
    void PopupAt(QPoint point);

    // What an activation of the system icon does; public so tests can press.
    void Activate(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon* SystemIcon() const { return icon_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void PopupAtPointer();
    void HideMinimisedWindow();
    void BindMenu();

    QWidget* mainWindow_;
    QSystemTrayIcon* icon_;
    QPointer<QMenu> popupMenu_;
    MenuMode menuMode_ = MenuMode::Modeless;
    TrayProtocol protocol_;
    bool iconVisible_ = false;
    std::function<void(TrayButton, QPoint)> onMouseDown_;
    std::function<bool()> trayProbe_;
    std::function<bool()> taskbarProbe_;
    bool minimizeToTray_ = true;
};

} // namespace ondrava
