// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/design.h"

#include <QStringList>

namespace ondrava::design {

QFont WindowFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void InstallFontSubstitutes() {
    // Loma is the Thai font closest to Tahoma in shape; the others keep the
    // pest selector's Thai items readable where Loma is missing.
    QFont::insertSubstitutions(QStringLiteral("Tahoma"),
                               {QStringLiteral("Loma"), QStringLiteral("Garuda"),
                                QStringLiteral("Tlwg Typo"), QStringLiteral("Noto Sans Thai"),
                                QStringLiteral("DejaVu Sans")});
}

} // namespace ondrava::design
