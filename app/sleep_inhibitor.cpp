// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/sleep_inhibitor.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>
#include <QVariantMap>

#include <utility>

namespace ondrava {

namespace {

Q_LOGGING_CATEGORY(lcAwake, "ondrava.awake", QtWarningMsg)

constexpr const char* kLogind = "org.freedesktop.login1";
constexpr const char* kLogindPath = "/org/freedesktop/login1";
constexpr const char* kLogindManager = "org.freedesktop.login1.Manager";
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kPortalInhibit = "org.freedesktop.portal.Inhibit";
constexpr const char* kPortalRequest = "org.freedesktop.portal.Request";
// The portal's flags: suspend (4) and idle (8).
constexpr uint kPortalSuspendAndIdle = 4 | 8;
// Neither service makes a caller wait; a hung one is given up on in this time.
constexpr int kCallTimeoutMs = 5000;

} // namespace

SleepInhibitor::SleepInhibitor(QString who, QString why, QObject* parent)
    : QObject(parent), who_(std::move(who)), why_(std::move(why)) {
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) {
        qCDebug(lcAwake) << "no system bus: sleep is not held off while sweeping";
        return;
    }
    system.connect(QLatin1String(kLogind), QLatin1String(kLogindPath),
                   QLatin1String(kLogindManager), QStringLiteral("PrepareForSleep"), this,
                   SLOT(OnPrepareForSleep(bool)));
}

SleepInhibitor::~SleepInhibitor() {
    SetHeld(false);
}

void SleepInhibitor::SetHeld(bool held) {
    if (held == held_) return;
    held_ = held;
    ++generation_;
    if (held) {
        TakeLogind();
        TakePortal();
    } else {
        logind_ = QDBusUnixFileDescriptor(); // closing the descriptor ends the inhibitor
        ReleasePortal();
        qCDebug(lcAwake) << "inhibitors released";
    }
}

void SleepInhibitor::TakeLogind() {
    QDBusConnection system = QDBusConnection::systemBus();
    if (!system.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kLogind), QLatin1String(kLogindPath),
                                       QLatin1String(kLogindManager), QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep:idle") << who_ << why_ << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(system.asyncCall(call, kCallTimeoutMs), this);
    const quint64 generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *answer;
                if (reply.isError()) {
                    qCDebug(lcAwake) << "no logind inhibitor:" << reply.error().message();
                    return;
                }
                // Stopped meanwhile: the descriptor closes with the reply.
                if (generation != generation_) return;
                logind_ = reply.value();
                qCDebug(lcAwake) << "logind inhibitor held";
            });
}

void SleepInhibitor::TakePortal() {
    QDBusConnection session = QDBusConnection::sessionBus();
    // Only a portal that runs: starting one for this is not worth a wait.
    if (!session.isConnected() ||
        !session.interface()->isServiceRegistered(QLatin1String(kPortal))) {
        qCDebug(lcAwake) << "no desktop portal";
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(kPortal), QLatin1String(kPortalPath),
                                       QLatin1String(kPortalInhibit), QStringLiteral("Inhibit"));
    call << QString() << kPortalSuspendAndIdle << QVariantMap{{QStringLiteral("reason"), why_}};
    auto* watcher = new QDBusPendingCallWatcher(session.asyncCall(call, kCallTimeoutMs), this);
    const quint64 generation = generation_;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, generation](QDBusPendingCallWatcher* answer) {
                answer->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *answer;
                if (reply.isError()) {
                    qCDebug(lcAwake) << "no portal inhibitor:" << reply.error().message();
                    return;
                }
                portalRequest_ = reply.value().path();
                qCDebug(lcAwake) << "portal inhibitor held";
                if (generation != generation_) ReleasePortal();
            });
}

void SleepInhibitor::ReleasePortal() {
    if (portalRequest_.isEmpty()) return;
    QDBusMessage close =
        QDBusMessage::createMethodCall(QLatin1String(kPortal), portalRequest_,
                                       QLatin1String(kPortalRequest), QStringLiteral("Close"));
    QDBusConnection::sessionBus().send(close);
    portalRequest_.clear();
}

void SleepInhibitor::OnPrepareForSleep(bool start) {
    // A block inhibitor does not stop a lid closed or a suspend asked for by
    // the user. The sweep's timer counts only time awake and makes up no
    // missed ticks, and the sound output opens its stream again when the
    // server dropped it, so the sweep goes on at its next tick.
    qCDebug(lcAwake) << (start ? "going to sleep" : "resumed from sleep")
                     << (held_ ? "while sweeping" : "");
}

} // namespace ondrava
