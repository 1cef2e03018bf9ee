// SPDX-License-Identifier: GPL-3.0-or-later
// Turns a skin into a Qt style sheet for the controls marked skinned=true.
// The controls stay ordinary Qt widgets, so screen readers still report their
// role, caption and value.
#include "widgets/skin/skin_engine.h"

#include <QColor>
#include <QStringList>

namespace ondrava {
namespace {

// Builds the style sheet of a skin as a list of rules with the skin's colours, corner radius and
// control font filled in, joined into one string. Hex and Font turn single values into style sheet
// text, and SkinStyleSheet places them in the rules; nothing is kept between calls. The selectors
// go by the properties skinned and skinCaptionButton, so a widget should have its property set
// before the sheet is applied, since Qt does not restyle it when the property changes later.
QString Hex(skin::Rgb c) {
    // QColor::name writes two lower-case digits for each channel: 26, 0, 255 becomes #1a00ff.
    return QColor(c.r, c.g, c.b).name();
}

// Gives whole declarations, each closed by a semicolon, so the result can stand last in a rule
// body. Sans, 12, bold becomes font-family: "Sans"; font-size: 12px; font-weight: bold;
QString Font(const skin::FontSpec& font) {
    return QStringLiteral("font-family: \"%1\"; font-size: %2px; font-weight: %3;")
        .arg(QString::fromStdString(font.family))
        .arg(font.pixelSize)
        .arg(font.bold ? QStringLiteral("bold") : QStringLiteral("normal"));
}

} // namespace

// The same sheet is set on the window and on single menus; on a menu the rules for other controls
// simply find nothing to match.
QString SkinStyleSheet(const skin::Skin& s) {
    // A radius of 0 is valid and gives "0px", which means square corners.
    const QString radius = QString::number(s.cornerRadius) + QStringLiteral("px");
    QStringList rules;
    // Of two matching rules with equal weight the later wins. A button being pressed is usually
    // hovered too, so :pressed must stay after :hover, here and for the caption buttons. The
    // QFrame rule also matches marked widgets of derived classes, such as QLabel. The selected tab
    // and the pane share one colour, and top: -1px draws the pane up to the tabs so that the two
    // join.
    rules
        << QStringLiteral(
               "QPushButton[skinned=\"true\"] { background: %1; color: %2; border: 1px solid %3;"
               " border-radius: %4; padding: 0 4px; %5 }")
               .arg(Hex(s.buttonFace), Hex(s.buttonText), Hex(s.buttonBorder), radius,
                    Font(s.controlFont))
        << QStringLiteral("QPushButton[skinned=\"true\"]:hover { background: %1; }")
               .arg(Hex(s.buttonHover))
        << QStringLiteral("QPushButton[skinned=\"true\"]:pressed { background: %1; }")
               .arg(Hex(s.buttonPressed))
        << QStringLiteral("QPushButton[skinned=\"true\"]:focus { border-color: %1; }")
               .arg(Hex(s.caption))
        << QStringLiteral("QFrame[skinned=\"true\"] { background: %1; border: 1px solid %2; "
                          "border-radius: %3; }")
               .arg(Hex(s.panelFace), Hex(s.panelBorder), radius)
        << QStringLiteral("QCheckBox[skinned=\"true\"] { color: %1; spacing: 5px; %2 }")
               .arg(Hex(s.text), Font(s.controlFont))
        << QStringLiteral("QProgressBar[skinned=\"true\"] { background: %1; border: 1px solid %2;"
                          " border-radius: %3; }")
               .arg(Hex(s.progressGroove), Hex(s.panelBorder), radius)
        << QStringLiteral(
               "QProgressBar[skinned=\"true\"]::chunk { background: %1; border-radius: %2; }")
               .arg(Hex(s.progressChunk), radius)
        << QStringLiteral(
               "QTabWidget[skinned=\"true\"]::pane { background: %1; border: 1px solid %2;"
               " border-radius: %3; top: -1px; }")
               .arg(Hex(s.tabSelected), Hex(s.panelBorder), radius)
        << QStringLiteral(
               "QTabWidget[skinned=\"true\"] > QTabBar::tab { background: %1; color: %2;"
               " border: 1px solid %3; border-bottom: none; border-top-left-radius: %4;"
               " border-top-right-radius: %4; padding: 3px 14px; margin-right: 2px; %5 }")
               .arg(Hex(s.tabFace), Hex(s.tabText), Hex(s.panelBorder), radius, Font(s.controlFont))
        << QStringLiteral("QTabWidget[skinned=\"true\"] > QTabBar::tab:selected { background: %1;"
                          " font-weight: bold; }")
               .arg(Hex(s.tabSelected))
        << QStringLiteral(
               "QTabWidget[skinned=\"true\"] > QTabBar::tab:!selected { margin-top: 2px; }")
        << QStringLiteral(
               "QMenu[skinned=\"true\"] { background: %1; color: %2; border: 1px solid %3;"
               " padding: 3px; %4 }")
               .arg(Hex(s.menuBackground), Hex(s.menuText), Hex(s.frame), Font(s.controlFont))
        << QStringLiteral(
               "QMenu[skinned=\"true\"]::item { padding: 4px 28px 4px 18px; border-radius: 2px; }")
        << QStringLiteral("QMenu[skinned=\"true\"]::item:selected { background: %1; color: %2; }")
               .arg(Hex(s.menuHighlight), Hex(s.menuHighlightText))
        << QStringLiteral("QMenu[skinned=\"true\"]::separator { height: 1px; background: %1; "
                          "margin: 3px 8px; }")
               .arg(Hex(s.menuSeparator))
        << QStringLiteral(
               "QToolButton[skinCaptionButton=\"true\"] { background: transparent; border: none;"
               " border-radius: 3px; }")
        << QStringLiteral("QToolButton[skinCaptionButton=\"true\"]:hover { background: %1; }")
               .arg(Hex(s.frameLight))
        << QStringLiteral("QToolButton[skinCaptionButton=\"true\"]:pressed { background: %1; }")
               .arg(Hex(s.frame));
    return rules.join(QLatin1Char('\n'));
}

} // namespace ondrava
