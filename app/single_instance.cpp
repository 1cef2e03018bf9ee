// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QThread>
#include <QVariantList>

#include <algorithm>
#include <utility>

namespace ondrava {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "ondrava.instance", QtWarningMsg)

constexpr const char* kInterfaceName = "org.freedesktop.Application";
// A running copy answers at once from its event loop. One that is quitting
// gives up the name and never answers what reached it before: a call is
// given this long before the name is looked at again.
constexpr int kCallTimeoutMs = 3000;
// A holder that has not answered in this time hangs: this copy ends rather
// than start a second sweep beside it, with time to spare within the 15 s a
// launcher waits.
constexpr int kClaimTimeoutMs = 10000;
constexpr int kRecheckPauseMs = 100;

// The interface's object path: the id with its dots as slashes and its dashes
// as underscores.
QString ObjectPathOf(QString appId) {
    return QLatin1Char('/') + appId.replace(QLatin1Char('.'), QLatin1Char('/'))
                                  .replace(QLatin1Char('-'), QLatin1Char('_'));
}

bool NameGone(const QString& errorName) {
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner");
}

} // namespace

QVariantMap LauncherPlatformData() {
    QVariantMap data;
    const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN");
    if (!token.isEmpty()) data.insert(QStringLiteral("activation-token"), QString::fromUtf8(token));
    const QByteArray startupId = qgetenv("DESKTOP_STARTUP_ID");
    if (!startupId.isEmpty())
        data.insert(QStringLiteral("desktop-startup-id"), QString::fromUtf8(startupId));
    return data;
}

// org.freedesktop.Application as the desktop calls it.
class ApplicationInterface : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
  public:
    std::function<void(const QString&, const QVariantMap&)> onAction;

  public slots:
    void Activate(const QVariantMap& platformData) {
        Take(QString::fromLatin1(action::kShowWindow), platformData);
    }
    // The menu entry names no file types, so no files come; a call brings the
    // window back all the same.
    void Open(const QStringList& /*uris*/, const QVariantMap& platformData) {
        Take(QString::fromLatin1(action::kShowWindow), platformData);
    }
    // The menu entry's actions; names it does not know are ignored.
    void ActivateAction(const QString& name, const QVariantList& /*parameter*/,
                        const QVariantMap& platformData) {
        Take(name, platformData);
    }

  private:
    void Take(const QString& name, const QVariantMap& platformData) {
        qCDebug(lcInstance) << "action" << name << "over the session bus";
        if (onAction) onAction(name, platformData);
    }
};

SingleInstance::SingleInstance(const QString& appId, QStringList actions)
    : appId_(appId), actions_(std::move(actions)) {}

SingleInstance::~SingleInstance() = default;

// The request goes as calls answered one by one; the first that fails stops
// it. Every action can be taken twice, so a request repeated after a timeout
// does no harm.
bool SingleInstance::HandOver(const QString& path, const QDeadlineTimer& deadline,
                              QString& errorName) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QVariantMap platformData = LauncherPlatformData();
    QList<QDBusMessage> calls;
    for (const QString& name : actions_) {
        // Showing the window is the interface's own Activate.
        const bool show = name == QLatin1String(action::kShowWindow);
        QDBusMessage call = QDBusMessage::createMethodCall(
            appId_, path, QLatin1String(kInterfaceName),
            show ? QStringLiteral("Activate") : QStringLiteral("ActivateAction"));
        if (!show) call << name << QVariantList();
        call << platformData;
        calls << call;
    }
    for (QDBusMessage& call : calls) {
        // Only the copy that runs: a name gone meanwhile must not start another.
        call.setAutoStartService(false);
        const int timeout = static_cast<int>(
            std::clamp<qint64>(deadline.remainingTime(), kRecheckPauseMs, kCallTimeoutMs));
        const QDBusMessage reply = bus.call(call, QDBus::Block, timeout);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            errorName = reply.errorName();
            qCDebug(lcInstance) << "the running copy did not take the request:"
                                << reply.errorMessage();
            return false;
        }
    }
    return true;
}

SingleInstance::Role SingleInstance::Claim() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qCInfo(lcInstance) << "no session bus:" << bus.lastError().message();
        return Role::kAlone;
    }
    const QString path = ObjectPathOf(appId_);
    // The interface is in place before the name is taken: a call that started
    // this copy through the bus is delivered as soon as the name is ours.
    interface_ = std::make_unique<ApplicationInterface>();
    if (!bus.registerObject(path, interface_.get(), QDBusConnection::ExportAllSlots)) {
        qCWarning(lcInstance) << "could not serve" << path
                              << "on the session bus:" << bus.lastError().message();
        interface_.reset();
        return Role::kAlone;
    }
    // Taking the name is atomic on the bus: of two copies started at once one
    // gets it and the other hands over to it. A holder that is quitting gives
    // the name up, so a later look finds it free.
    const QDeadlineTimer deadline(kClaimTimeoutMs);
    for (;;) {
        if (bus.registerService(appId_)) {
            const QString appId = appId_;
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [appId] {
                QDBusConnection::sessionBus().unregisterService(appId);
                qCDebug(lcInstance) << "gave up" << appId;
            });
            return Role::kFirst;
        }
        const QDBusReply<uint> pid = bus.interface()->servicePid(appId_);
        if (pid.isValid()) holderPid_ = pid.value();
        QString errorName;
        if (HandOver(path, deadline, errorName)) return Role::kHandedOver;
        if (deadline.hasExpired()) break;
        if (!NameGone(errorName)) QThread::msleep(kRecheckPauseMs);
    }
    bus.unregisterObject(path);
    interface_.reset();
    return Role::kRefused;
}

void SingleInstance::SetOnAction(std::function<void(const QString&, const QVariantMap&)> onAction) {
    if (interface_) interface_->onAction = std::move(onAction);
}

} // namespace ondrava

#include "single_instance.moc"
