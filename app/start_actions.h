// SPDX-License-Identifier: GPL-3.0-or-later
// What the start options and the bus's actions do to the main window: each is
// one of the window's own handlers (Go Tray, the sweep button, Show WIN), and
// each may be taken twice without harm.
#pragma once

#include "app/program_options.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace ondrava {

class TfrmMain;

// The actions a second launch with OPTIONS asks of the running copy: those of
// its options, or for a plain launch to show the window.
QStringList ActionsFor(const StartOptions& options);

// Shows the window, or for --tray leaves it as Go Tray does (hidden in the
// tray; without one minimised into a taskbar, or shown where there is
// neither), and starts the sweep for --run.
void StartAsAsked(TfrmMain& window, const StartOptions& options);

// One action by name; PLATFORMDATA's activation token lets the window be
// raised on Wayland. Unknown names do nothing.
void TakeAction(TfrmMain& window, const QString& name, const QVariantMap& platformData);

} // namespace ondrava
