// SPDX-License-Identifier: GPL-3.0-or-later
// The palette of a skinned window: every role of every colour group taken
// from the skin, so no colour of the desktop's style (a dark one, say) ends
// up as text on the skin's faces or as a face behind the skin's text.
#include "widgets/skin/skin_engine.h"
#include "widgets/skin/skinned_frame.h"

#include <QColor>
#include <QPalette>

namespace ondrava {
namespace {

QColor Mix(const QColor& a, const QColor& b, double share_b) {
    const double share_a = 1.0 - share_b;
    return QColor::fromRgbF(static_cast<float>(a.redF() * share_a + b.redF() * share_b),
                            static_cast<float>(a.greenF() * share_a + b.greenF() * share_b),
                            static_cast<float>(a.blueF() * share_a + b.blueF() * share_b));
}

} // namespace

QPalette SkinPalette(const skin::Skin& s) {
    const QColor window = ColorOf(s.window);
    const QColor text = ColorOf(s.text);
    const QColor white(Qt::white);
    QPalette p;
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor ink = disabled ? Mix(text, window, 0.55) : text;
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, ink);
        // Boxes the skin leaves to the style (the pest selector) stay white.
        p.setColor(group, QPalette::Base, disabled ? window : white);
        p.setColor(group, QPalette::AlternateBase, ColorOf(s.panelFace));
        p.setColor(group, QPalette::Text, ink);
        p.setColor(group, QPalette::PlaceholderText, Mix(text, white, 0.45));
        p.setColor(group, QPalette::Button, ColorOf(s.buttonFace));
        p.setColor(group, QPalette::ButtonText,
                   disabled ? Mix(ColorOf(s.buttonText), ColorOf(s.buttonFace), 0.55)
                            : ColorOf(s.buttonText));
        p.setColor(group, QPalette::BrightText, white);
        p.setColor(group, QPalette::Light, white);
        p.setColor(group, QPalette::Midlight, Mix(window, white, 0.5));
        p.setColor(group, QPalette::Mid, ColorOf(s.panelBorder));
        p.setColor(group, QPalette::Dark, ColorOf(s.buttonBorder));
        p.setColor(group, QPalette::Shadow, ColorOf(s.frame));
        p.setColor(group, QPalette::Highlight, ColorOf(s.menuHighlight));
        p.setColor(group, QPalette::HighlightedText, ColorOf(s.menuHighlightText));
        p.setColor(group, QPalette::ToolTipBase, ColorOf(s.menuBackground));
        p.setColor(group, QPalette::ToolTipText, ColorOf(s.menuText));
        p.setColor(group, QPalette::Link, ColorOf(s.caption));
        p.setColor(group, QPalette::LinkVisited, ColorOf(s.frame));
    }
    return p;
}

} // namespace ondrava
