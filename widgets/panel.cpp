// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/panel.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace ondrava {

namespace {

// Gives Panel widgets an accessible interface with the grouping role. The Panel constructor
// installs this factory once, through a static local, and the factory returns null for other class
// names, leaving those to Qt's usual lookup.
QAccessibleInterface* PanelInterface(const QString& className, QObject* object) {
    if (className != QLatin1String(Panel::staticMetaObject.className())) return nullptr;
    auto* panel = qobject_cast<Panel*>(object);
    return panel ? new QAccessibleWidget(panel, QAccessible::Grouping) : nullptr;
}

} // namespace

Panel::Panel(QWidget* parent) : QFrame(parent) {
    static const bool installed = (QAccessible::installFactory(PanelInterface), true);
    (void)installed;
}

} // namespace ondrava
