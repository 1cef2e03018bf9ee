// The tray icon: the program's icon and tooltip in the notification area for
// the whole run, presses on it, its pop-up menu, and hiding the main window
// when the program is minimised.
//
// Qt's system tray icon works with a StatusNotifierItem host on D-Bus and
// otherwise, on X11, with an XEmbed tray (such as trayer); it registers the
// icon again by itself when the notification area is re-created. It reports
// activations rather than mouse presses; they map to presses like this:
//   Trigger     -> left press   (XEmbed: on the press; StatusNotifierItem: on the click)
//   Context     -> right press, then the menu at the pointer
//   MiddleClick -> middle press
//   DoubleClick -> nothing (the menu has no default item)
#pragma once

#include <QIcon>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSystemTrayIcon>

#include <functional>

#include <QMenu>
class QWidget;

namespace ondrava {

enum class TrayButton { Left, Right, Middle };

// Opens MENU with its top-left corner at POINT (screen pixels), placed by
// PlaceMenu on the primary screen; returns at once. A menu already open
// closes first, so one menu is open at a time.
void OpenMenuAt(QMenu* menu, QPoint point);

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
    // The menu opened at the pointer after a right press.
    void SetPopupMenu(QMenu* menu) { popupMenu_ = menu; }
    void SetOnMouseDown(std::function<void(TrayButton, QPoint)> handler) {
        onMouseDown_ = std::move(handler);
    }
    void SetMinimizeToTray(bool on) { minimizeToTray_ = on; }
    // Registers the icon with the notification area, or takes it away.
    void SetIconVisible(bool visible);
    bool IconVisible() const;

    // True when a notification area exists to hide the window in. Where
    // there is none, hiding the window would leave no way back to it.
    bool TrayAvailable() const;
    void SetTrayProbeForTesting(std::function<bool()> probe) { probe_ = std::move(probe); }

    // Opens the menu with its top-left corner at POINT (screen pixels),
    // moved to stay on the primary screen; returns at once.
    void PopupAt(QPoint point);

    // What an activation of the system icon does; public so tests can press.
    void Activate(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon* SystemIcon() const { return icon_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void PopupAtPointer();
    void HideMinimisedWindow();

    QWidget* mainWindow_;
    QSystemTrayIcon* icon_;
    QPointer<QMenu> popupMenu_;
    std::function<void(TrayButton, QPoint)> onMouseDown_;
    std::function<bool()> probe_;
    bool minimizeToTray_ = true;
};

} // namespace ondrava
