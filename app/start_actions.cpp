// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/start_actions.h"

#include "app/single_instance.h"
#include "app/umain.h"
#include "widgets/application.h"

#include <QLatin1String>

namespace ondrava {

namespace {

void StartSweep(TfrmMain& window) {
    if (!window.Running()) window.btnRunClick();
}

void StopSweep(TfrmMain& window) {
    if (window.Running()) window.btnRunClick();
}

} // namespace

QStringList ActionsFor(const StartOptions& options) {
    QStringList actions;
    if (options.run) actions << QString::fromLatin1(action::kStartSweep);
    if (options.stop) actions << QString::fromLatin1(action::kStopSweep);
    if (options.tray) actions << QString::fromLatin1(action::kGoTray);
    // A plain launch brings the window back; one with options only does
    // what they say.
    if (actions.isEmpty()) actions << QString::fromLatin1(action::kShowWindow);
    return actions;
}

void StartAsAsked(TfrmMain& window, const StartOptions& options) {
    auto& app = Application::Instance();
    if (options.tray && window.CoolTrayIcon1->TrayAvailable()) {
        // Never shown: the settings file is read as a showing reads it, and
        // the window goes where Go Tray puts it.
        app.Dispatch([&window] { window.FormShow(); });
        app.Dispatch([&window] { window.btnTrayClick(); });
    } else {
        window.show();
        // Without a tray Go Tray minimises the window into a taskbar, or
        // leaves it shown where none could bring it back.
        if (options.tray) app.Dispatch([&window] { window.btnTrayClick(); });
    }
    if (options.run) app.Dispatch([&window] { StartSweep(window); });
}

void TakeAction(TfrmMain& window, const QString& name, const QVariantMap& platformData) {
    auto& app = Application::Instance();
    if (name == QLatin1String(action::kShowWindow)) {
        // Qt hands the token to the compositor with the next activation.
        const QString token = platformData.value(QStringLiteral("activation-token")).toString();
        if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token.toUtf8());
        app.Dispatch([&window] { window.ShowWIN1Click(); });
    } else if (name == QLatin1String(action::kStartSweep)) {
        app.Dispatch([&window] { StartSweep(window); });
    } else if (name == QLatin1String(action::kStopSweep)) {
        app.Dispatch([&window] { StopSweep(window); });
    } else if (name == QLatin1String(action::kGoTray)) {
        if (window.isVisible()) app.Dispatch([&window] { window.btnTrayClick(); });
    }
}

} // namespace ondrava
