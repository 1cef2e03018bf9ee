// SPDX-License-Identifier: GPL-3.0-or-later
// A push button whose keyboard accelerator clicks it at once, as Alt+letter
// does on the original platform. Qt's own buttons animate the press for a
// tenth of a second first, which would start the test tone that much late.
#pragma once

#include <QPushButton>

namespace ondrava {

class PushButton : public QPushButton {
    Q_OBJECT
  public:
    using QPushButton::QPushButton;

  protected:
    bool event(QEvent* event) override;
};

} // namespace ondrava
