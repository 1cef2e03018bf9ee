// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/push_button.h"

#include <QShortcutEvent>

namespace ondrava {

bool PushButton::event(QEvent* event) {
    if (event->type() == QEvent::Shortcut) {
        const auto* shortcut = static_cast<QShortcutEvent*>(event);
        // An accelerator shared by several controls only moves the focus.
        if (!shortcut->isAmbiguous() && isEnabled()) {
            click();
            return true;
        }
    }
    return QPushButton::event(event);
}

} // namespace ondrava
