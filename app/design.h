// SPDX-License-Identifier: GPL-3.0-or-later
// Design-time values shared by the window's building code.
#pragma once

#include <QColor>
#include <QFont>

namespace ondrava::design {

inline constexpr const char* kTitle = "Ondrava 2.0";
inline constexpr int kClientWidth = 377;
inline constexpr int kClientHeight = 245;

inline const QColor clWhite{255, 255, 255};
inline const QColor clBlack{0, 0, 0};
inline const QColor clSilver{192, 192, 192};
inline const QColor clLime{0, 255, 0};

// Tahoma at 12 pixels; where Tahoma is missing a font with Thai glyphs
// stands in (see InstallFontSubstitutes).
QFont WindowFont();
void InstallFontSubstitutes();

} // namespace ondrava::design
