// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/single_instance.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QLoggingCategory>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <utility>

namespace ondrava {

namespace {

Q_LOGGING_CATEGORY(lcInstance, "ondrava.instance", QtWarningMsg)

constexpr const char* kInterfaceName = "org.freedesktop.Application";
// A running copy answers at once from its event loop; one that has not
// answered in this time hangs, and this copy runs on its own.
constexpr int kAnswerTimeoutMs = 10000;

// The interface's object path: the id with its dots as slashes and its dashes
// as underscores.
QString ObjectPathOf(QString appId) {
    return QLatin1Char('/') + appId.replace(QLatin1Char('.'), QLatin1Char('/'))
                                  .replace(QLatin1Char('-'), QLatin1Char('_'));
}

} // namespace

// org.freedesktop.Application as the desktop calls it; the platform data
// (start-up notification ids) are not used.
class ApplicationInterface : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
  public:
    std::function<void()> onActivate;

  public slots:
    void Activate(const QVariantMap& /*platformData*/) { Raise(); }
    // The menu entry names no file types, so no files come; a call brings the
    // window back all the same.
    void Open(const QStringList& /*uris*/, const QVariantMap& /*platformData*/) { Raise(); }
    // The menu entry names no actions.
    void ActivateAction(const QString& /*name*/, const QVariantList& /*parameter*/,
                        const QVariantMap& /*platformData*/) {}

  private:
    void Raise() {
        qCDebug(lcInstance) << "activated over the session bus";
        if (onActivate) onActivate();
    }
};

SingleInstance::SingleInstance(const QString& appId) : appId_(appId) {}

SingleInstance::~SingleInstance() = default;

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
    // A holder that is just ending leaves the name free for the second try.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (bus.registerService(appId_)) return Role::kFirst;
        QDBusMessage activate = QDBusMessage::createMethodCall(
            appId_, path, QLatin1String(kInterfaceName), QStringLiteral("Activate"));
        activate << QVariantMap();
        // Only the copy that runs: a name gone meanwhile must not start another.
        activate.setAutoStartService(false);
        const QDBusMessage reply = bus.call(activate, QDBus::Block, kAnswerTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage) return Role::kHandedOver;
        const QString error = reply.errorName();
        if (error != QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") &&
            error != QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            qCWarning(lcInstance) << "the running copy did not answer:" << reply.errorMessage();
            break;
        }
    }
    bus.unregisterObject(path);
    interface_.reset();
    return Role::kAlone;
}

void SingleInstance::SetOnActivate(std::function<void()> onActivate) {
    if (interface_) interface_->onActivate = std::move(onActivate);
}

} // namespace ondrava

#include "single_instance.moc"
