// SPDX-License-Identifier: GPL-3.0-or-later
// A panel: a frame that holds controls. Assistive technology is told it is a
// panel (a grouping), as a frame of its own would be taken for a window that
// is not the active one, and screen readers would pass over the controls on
// it.
#pragma once

#include <QFrame>

namespace ondrava {

class Panel : public QFrame {
    Q_OBJECT
  public:
    explicit Panel(QWidget* parent = nullptr);
};

} // namespace ondrava
