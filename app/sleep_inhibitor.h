// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the machine awake while the sweep runs: a block inhibitor on sleep
// and idle from logind on the system bus (its file descriptor held until the
// sweep stops, or closed with the process), and the desktop portal's
// inhibitor of suspend and idle on the session bus where a portal runs (the
// one a sandbox can use, and the one desktops honour for their idle suspend).
// Where neither answers the program runs as before; the debug log
// (ondrava.awake) says so. After a resume from sleep the sweep's timer goes on
// at its next tick: missed ticks are not made up.
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

namespace ondrava {

class SleepInhibitor : public QObject {
    Q_OBJECT
  public:
    explicit SleepInhibitor(QString who, QString why, QObject* parent = nullptr);
    ~SleepInhibitor() override;

    // Takes the inhibitors, or lets them go. Answers come later; one that
    // comes after the inhibitors were let go is let go at once.
    void SetHeld(bool held);
    bool Held() const { return held_; }

  private slots:
    void OnPrepareForSleep(bool start);

  private:
    void TakeLogind();
    void TakePortal();
    void ReleasePortal();

    QString who_;
    QString why_;
    bool held_ = false;
    quint64 generation_ = 0;         // bumped at every change; late answers are checked against it
    QDBusUnixFileDescriptor logind_; // the inhibitor lasts while this is open
    QString portalRequest_;          // the portal's handle of its inhibitor
};

} // namespace ondrava
