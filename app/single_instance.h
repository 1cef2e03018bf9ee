// SPDX-License-Identifier: GPL-3.0-or-later
// One running copy per desktop session. The first copy takes the program's id
// as its name on the session bus and serves org.freedesktop.Application
// there: the desktop starts the program from its menu entry through that name
// (DBusActivatable), brings a running one back and runs the menu entry's
// actions the same way. A copy started while another runs hands its request
// (show the window, or the actions of its options) to that one and ends; it
// never runs beside a copy that holds the name but does not answer. The name
// is given up as soon as the program starts to quit. Without a session bus
// every copy runs on its own.
#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

namespace ondrava {

class ApplicationInterface;

// The actions a running copy takes over the bus, by their names in the menu
// entry (go-tray is the --tray option's).
namespace action {
inline constexpr const char* kStartSweep = "start-sweep";
inline constexpr const char* kStopSweep = "stop-sweep";
inline constexpr const char* kShowWindow = "show-window";
inline constexpr const char* kGoTray = "go-tray";
} // namespace action

class SingleInstance {
  public:
    enum class Role {
        kFirst,      // this copy holds the name and answers activations
        kHandedOver, // the copy that holds it took the request: end this one
        kAlone,      // no session bus: run unseen
        kRefused,    // the name's holder does not answer: end this one, unstarted
    };

    // ACTIONS are what a second copy asks of the running one, in order.
    SingleInstance(const QString& appId, QStringList actions);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Needs the application object. Blocks until the bus, or the copy that
    // holds the name (from its event loop), has answered; a holder that never
    // answers is given up on after a bounded wait.
    Role Claim();
    // The process id of the name's holder when Claim refused, or 0.
    unsigned HolderPid() const { return holderPid_; }
    // What an action does (show-window for an activation); PLATFORMDATA is
    // the launcher's (its activation token). Calls are taken from the event
    // loop, so a handler set before the loop runs misses none.
    void SetOnAction(std::function<void(const QString&, const QVariantMap&)> onAction);

  private:
    bool HandOver(const QString& path, const QDeadlineTimer& deadline, QString& errorName);

    QString appId_;
    QStringList actions_;
    unsigned holderPid_ = 0;
    std::unique_ptr<ApplicationInterface> interface_;
};

// The platform data a launcher gave this process (its activation token and
// start-up id), passed on to the running copy.
QVariantMap LauncherPlatformData();

} // namespace ondrava
