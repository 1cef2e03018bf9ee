// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/skin/skin_engine.h"

#include "widgets/skin/skinned_frame.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>
#include <QWidget>

namespace ondrava {
namespace {

// Dresses a top-level window either in a parsed skin or in the system's own frame. The constructor
// sets up a plain title bar, LoadSkin fills skin_ or leaves it empty, and Apply branches on that:
// without a skin it sets window flags and a fixed size, with one it makes the window frameless and
// adds palette, style sheet, check box style and a SkinnedFrame. The settings must be in place
// before these two calls read them. Controls must exist and carry the skinned property before
// Apply, which searches for them once; SkinMenu serves menus which that search does not reach.
bool IsSkinned(const QWidget* widget) {
    return widget && widget->property("skinned").toBool();
}

// Draws the skinned check box's mark; everything else is left to the style.
class SkinCheckStyle : public QProxyStyle {
  public:
    explicit SkinCheckStyle(const skin::Skin& skin) : skin_(skin) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element != PE_IndicatorCheckBox || !IsSkinned(widget))
            return QProxyStyle::drawPrimitive(element, option, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Half a pixel inwards on each side centres the one-pixel outline on whole pixels: a box
        // 13 wide at 0 is drawn from 0.5 to 12.5 and is not cut off at its edge.
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
        const bool checked = option->state & State_On;
        painter->setPen(ColorOf(checked ? skin_.checkMark : skin_.buttonBorder));
        painter->setBrush(checked ? ColorOf(skin_.checkMark) : QColor(Qt::white));
        painter->drawRoundedRect(box, 2, 2);
        if (checked) {
            QPen tick(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            painter->setPen(tick);
            const qreal w = box.width(), h = box.height();
            QPainterPath path;
            // The points are fractions of the box, so the tick grows with it; in a box 10 by 10
            // they lie at (2.2, 5.2), (4.2, 7.2) and (7.8, 3.0).
            path.moveTo(box.left() + w * 0.22, box.top() + h * 0.52);
            path.lineTo(box.left() + w * 0.42, box.top() + h * 0.72);
            path.lineTo(box.left() + w * 0.78, box.top() + h * 0.30);
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(path);
        }
        painter->restore();
    }

  private:
    // A copy, so the style does not depend on the engine's optional, which LoadSkin resets.
    skin::Skin skin_;
};

} // namespace

SkinEngine::SkinEngine(QWidget* window) : QObject(window), window_(window) {
    setObjectName(QStringLiteral("scSkinEngine1"));
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
}

SkinEngine::~SkinEngine() = default;

void SkinEngine::LoadSkin(const QString& programFolder) {
    // Reset first, so that a name with another ending leaves no earlier skin behind.
    skin_.reset();
    if (!skin::HasSkinExtension(skinFile_.toStdString())) return;
    const QString path = QDir::cleanPath(QDir(programFolder).filePath(skinFile_));
    skin_ = skin::LoadSkinFile(QFile::encodeName(path).toStdString());
}

void SkinEngine::Apply(QWidget* client) {
    if (!skin_) {
        // The system frame, with the frame buttons the settings ask for;
        // roll-up has no counterpart there.
        Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (borderIcons_ & SystemMenu)
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (borderIcons_ & Help) flags |= Qt::WindowContextHelpButtonHint;
        if (borderIcons_ & Minimize) flags |= Qt::WindowMinimizeButtonHint;
        if (borderIcons_ & Maximize) flags |= Qt::WindowMaximizeButtonHint;
        window_->setWindowFlags(flags);
        client->move(0, 0);
        window_->setFixedSize(client->size());
        return;
    }
    const skin::Skin& s = *skin_;
    // Changing the flags hides a window that is already visible, so it has to be shown after
    // Apply.
    window_->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    // Style sheets stop a palette from reaching the children, which would
    // then take the desktop style's colours (light text under a dark style)
    // over the skin's faces.
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
    window_->setPalette(SkinPalette(s));
    window_->setStyleSheet(SkinStyleSheet(s));

    auto* checkStyle = new SkinCheckStyle(s);
    // setStyle does not take ownership, so the engine is made the parent and deletes the style.
    checkStyle->setParent(this);
    for (QCheckBox* box : window_->findChildren<QCheckBox*>())
        if (IsSkinned(box)) box->setStyle(checkStyle);
    for (QMenu* menu : window_->findChildren<QMenu*>())
        if (IsSkinned(menu)) SkinMenu(menu);

    frame_ = new SkinnedFrame(window_, client, s, borderIcons_ & Help, borderIcons_ & Rollup,
                              borderIcons_ & Close, sizeable_);
    // This menu was created by the frame just now, after the search above, and needs its sheet set
    // separately.
    frame_->Caption()->SystemMenu()->setStyleSheet(SkinStyleSheet(s));
}

void SkinEngine::SkinMenu(QMenu* menu) const {
    if (!skin_) return;
    menu->setProperty("skinned", true);
    menu->setPalette(SkinPalette(*skin_));
    menu->setStyleSheet(SkinStyleSheet(*skin_));
}

} // namespace ondrava
