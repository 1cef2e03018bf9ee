// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/skin/skinned_frame.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWhatsThis>
#include <QWindow>

namespace ondrava {
namespace {

// Replaces the system's window frame with a painted caption bar and border. SkinnedFrame watches
// the window through an event filter: a resize leads to Layout, a paint to PaintBorder, and the
// mouse at the edges to sizing cursors and system resizing. SkinCaption draws the title, holds the
// buttons and the menu, and calls ToggleRollUp, which changes the window's height and reports back
// through ShowRolledUp. The frame's rolledUp_ flag links these steps, since it stops both sizing
// at the edges and the fitting of the client to the window.
QFont FontOf(const skin::FontSpec& wanted) {
    QFont font(QString::fromStdString(wanted.family));
    font.setPixelSize(wanted.pixelSize);
    font.setBold(wanted.bold);
    return font;
}

enum class Glyph { Help, RollUp, RollDown, Close };

// Caption button pictures, drawn rather than taken from a font so that they
// look the same on every system.
QIcon GlyphIcon(Glyph glyph, int side, QColor color, const QFont& font) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    // The margin is 30 percent of the side: at 20 pixels the strokes run from 6 to 14, which
    // leaves room for the round pen ends.
    const qreal m = side * 0.3, e = side - m;
    switch (glyph) {
    case Glyph::Close:
        p.drawLine(QPointF(m, m), QPointF(e, e));
        p.drawLine(QPointF(e, m), QPointF(m, e));
        break;
    case Glyph::RollUp:
    case Glyph::RollDown: {
        // At a side of 20 the arrow lies between 7.6 and 12.4 with its tip at x = 10; rolling up
        // puts the tip at the upper value, rolling down at the lower edge.
        const qreal mid = side / 2.0, top = side * 0.38, bottom = side * 0.62;
        const bool up = glyph == Glyph::RollUp;
        QPainterPath path;
        path.moveTo(m, up ? bottom : top);
        path.lineTo(mid, up ? top : bottom);
        path.lineTo(e, up ? bottom : top);
        p.drawPath(path);
        break;
    }
    case Glyph::Help: {
        QFont f = font;
        f.setBold(true);
        // Whole-number division: a side of 20 gives a 13-pixel question mark.
        f.setPixelSize(side * 2 / 3);
        p.setFont(f);
        p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("?"));
        break;
    }
    }
    return QIcon(pixmap);
}

// PlaceButtons and paintEvent both count with this gap and must agree, or the title would run
// under the buttons.
constexpr int kButtonGap = 2;

} // namespace

// ---- caption bar ----

SkinCaption::SkinCaption(SkinnedFrame* frame, QWidget* window, const skin::Skin& skin, bool help,
                         bool rollup, bool close)
    : QWidget(window), skin_(skin), window_(window) {
    setObjectName(QStringLiteral("skinCaption"));
    // Qt then skips erasing the background, so paintEvent has to fill the whole bar.
    setAttribute(Qt::WA_OpaquePaintEvent);

    systemMenu_ = MakeButton("skinSystemMenuButton", tr("System menu"));
    systemMenu_->setIcon(window->windowIcon());
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("skinSystemMenu"));
    // Lets the QMenu rules of the style sheet match this menu.
    menu_->setProperty("skinned", true);
    if (rollup) {
        rollAction_ = menu_->addAction(tr("Roll up"));
        connect(rollAction_, &QAction::triggered, frame, &SkinnedFrame::ToggleRollUp);
    }
    if (help)
        connect(menu_->addAction(tr("What's this?")), &QAction::triggered, this,
                [] { QWhatsThis::enterWhatsThisMode(); });
    menu_->addSeparator();
    // The menu offers this entry in any case; the CLOSE argument governs only the button.
    QAction* closeAction = menu_->addAction(tr("Close"));
    closeAction->setShortcut(QKeySequence(tr("Alt+F4")));
    connect(closeAction, &QAction::triggered, window, &QWidget::close);
    connect(systemMenu_, &QToolButton::clicked, this,
            [this] { menu_->popup(systemMenu_->mapToGlobal(QPoint(0, systemMenu_->height()))); });

    const QColor glyph = ColorOf(skin.captionText);
    const QFont font = FontOf(skin.captionFont);
    const int side = skin.captionButtonSize;
    if (help) {
        help_ = MakeButton("skinHelpButton", tr("Help"));
        help_->setIcon(GlyphIcon(Glyph::Help, side, glyph, font));
        help_->setWhatsThis(tr("Click here, then on a control, to learn what it does."));
        connect(help_, &QToolButton::clicked, this, [] { QWhatsThis::enterWhatsThisMode(); });
    }
    if (rollup) {
        rollUp_ = MakeButton("skinRollUpButton", tr("Roll up"));
        connect(rollUp_, &QToolButton::clicked, frame, &SkinnedFrame::ToggleRollUp);
    }
    if (close) {
        close_ = MakeButton("skinCloseButton", tr("Close"));
        close_->setIcon(GlyphIcon(Glyph::Close, side, glyph, font));
        connect(close_, &QToolButton::clicked, window, &QWidget::close);
    }
    // Gives the roll-up button its first icon, which its block above leaves unset. Without the
    // roll-up option there is nothing to change here.
    ShowRolledUp(false);
}

QToolButton* SkinCaption::MakeButton(const char* name, const QString& accessibleName) {
    auto* button = new QToolButton(this);
    button->setObjectName(QString::fromLatin1(name));
    button->setProperty("skinCaptionButton", true);
    button->setAccessibleName(accessibleName);
    button->setToolTip(accessibleName);
    button->setFixedSize(skin_.captionButtonSize, skin_.captionButtonSize);
    button->setIconSize(QSize(skin_.captionButtonSize, skin_.captionButtonSize));
    button->setFocusPolicy(Qt::NoFocus); // the caption takes no part in the tab order
    button->setAutoRaise(true);
    return button;
}

void SkinCaption::ShowRolledUp(bool rolledUp) {
    if (rollUp_) {
        const QString name = rolledUp ? tr("Restore") : tr("Roll up");
        rollUp_->setAccessibleName(name);
        rollUp_->setToolTip(name);
        rollUp_->setIcon(GlyphIcon(rolledUp ? Glyph::RollDown : Glyph::RollUp,
                                   skin_.captionButtonSize, ColorOf(skin_.captionText),
                                   FontOf(skin_.captionFont)));
    }
    if (rollAction_) rollAction_->setText(rolledUp ? tr("Restore") : tr("Roll up"));
}

void SkinCaption::PlaceButtons() {
    const int side = skin_.captionButtonSize;
    // The vertical margin also serves as the left and right margin. With a height of 26 and a side
    // of 18 it is 4.
    const int top = (height() - side) / 2;
    systemMenu_->move(top, top);
    // Places the buttons from the right. In a bar 300 wide with that margin and side the first
    // stands at 278 and the next at 278 - 20 = 258. An absent button takes no space, so the others
    // move up.
    int x = width() - top - side;
    for (QToolButton* button : {close_, rollUp_, help_}) {
        if (!button) continue;
        button->move(x, top);
        x -= side + kButtonGap;
    }
}

void SkinCaption::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceButtons();
}

void SkinCaption::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool active = window_->isActiveWindow();
    const QColor base = ColorOf(active ? skin_.caption : skin_.captionInactive);
    QLinearGradient shade(0, 0, 0, height());
    shade.setColorAt(0, base.lighter(112));
    shade.setColorAt(1, base);
    p.fillRect(rect(), shade);

    const int side = skin_.captionButtonSize;
    const int top = (height() - side) / 2;
    // Follows the same walk as PlaceButtons to find where the title must end. With two buttons in
    // that bar, 296 - 2 * 20 = 256, just short of the left button at 258.
    int right = width() - top;
    for (QToolButton* button : {close_, rollUp_, help_})
        if (button) right -= side + kButtonGap;
    // The title starts 6 pixels after the system menu button. In a very narrow window the
    // difference turns negative, so the width is held at 0.
    const QRect textRect(top + side + 6, 0, std::max(0, right - (top + side + 6)), height());
    p.setFont(FontOf(skin_.captionFont));
    p.setPen(ColorOf(active ? skin_.captionText : skin_.captionTextInactive));
    p.drawText(
        textRect, Qt::AlignVCenter | Qt::AlignLeft,
        p.fontMetrics().elidedText(window_->windowTitle(), Qt::ElideRight, textRect.width()));
}

// paintEvent reads the window's state afresh, so a repaint is all a change needs. The event must
// still go to the base class, which dispatches it to the paint, resize and mouse handlers.
bool SkinCaption::event(QEvent* event) {
    if (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowTitleChange)
        update();
    return QWidget::event(event);
}

// Dragging the caption moves the window: by the window manager where it
// offers that, else by following the pointer.
void SkinCaption::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    QWindow* handle = window_->windowHandle();
    // Once the system has taken over the move, dragging_ stays false and mouseMoveEvent leaves the
    // window alone.
    if (handle && handle->startSystemMove()) return;
    dragging_ = true;
    // The distance from the window's corner to the pointer, kept constant during the drag: a press
    // at (510, 305) on a window at (500, 300) gives (10, 5), so a pointer at (610, 325) puts the
    // window at (600, 320).
    dragOffset_ = event->globalPosition().toPoint() - window_->frameGeometry().topLeft();
}

void SkinCaption::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) window_->move(event->globalPosition().toPoint() - dragOffset_);
}

void SkinCaption::mouseReleaseEvent(QMouseEvent*) {
    dragging_ = false;
}

// ---- frame ----

SkinnedFrame::SkinnedFrame(QWidget* window, QWidget* client, const skin::Skin& skin, bool help,
                           bool rollup, bool close, bool sizeable)
    : QObject(window), window_(window), client_(client), skin_(skin), clientDesign_(client->size()),
      sizeable_(sizeable) {
    setObjectName(QStringLiteral("skinnedFrame"));
    caption_ = new SkinCaption(this, window, skin_, help, rollup, close);
    // Without tracking, moves arrive only while a button is held, and the cursor could not change
    // on hovering over the border.
    window->setMouseTracking(true);
    // From here on a resize of the window runs Layout, so the caption must already exist.
    window->installEventFilter(this);
    const QSize full = FullSize();
    if (sizeable_) {
        window->setMinimumSize(full);
        window->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        window->setFixedSize(full);
    }
    window->resize(full);
    // Done by hand because a hidden window gets its resize event only when shown, and an unchanged
    // size brings none.
    Layout();
}

// A client of 400 by 300 with a border of 4 and a caption of 24 needs 408 by 332.
QSize SkinnedFrame::FullSize() const {
    const int b = skin_.borderWidth;
    return {clientDesign_.width() + 2 * b, clientDesign_.height() + skin_.captionHeight + 2 * b};
}

void SkinnedFrame::Layout() {
    const int b = skin_.borderWidth;
    caption_->setGeometry(b, b, window_->width() - 2 * b, skin_.captionHeight);
    client_->move(b, b + skin_.captionHeight);
    // While rolled up the client keeps its size, as the window's height then says nothing about
    // the room it needs. Otherwise it fills the window but does not go below its design size.
    if (!rolledUp_)
        client_->resize(
            std::max(clientDesign_.width(), window_->width() - 2 * b),
            std::max(clientDesign_.height(), window_->height() - 2 * b - skin_.captionHeight));
}

void SkinnedFrame::ToggleRollUp() {
    const int width = window_->width();
    if (!rolledUp_) {
        heightBeforeRollUp_ = window_->height();
        // Set before the height changes: the resize runs Layout, which would otherwise shrink an
        // enlarged client to its design height.
        rolledUp_ = true;
        window_->setFixedHeight(RolledUpHeight()); // no sizing while rolled up
    } else {
        rolledUp_ = false;
        // Rolling up fixed both height limits. They have to be opened before the resize, which Qt
        // would otherwise clamp to the rolled-up height.
        window_->setMinimumHeight(FullSize().height());
        window_->setMaximumHeight(sizeable_ ? QWIDGETSIZE_MAX : FullSize().height());
        window_->resize(width, std::max(heightBeforeRollUp_, FullSize().height()));
    }
    caption_->ShowRolledUp(rolledUp_);
    Layout();
}

Qt::Edges SkinnedFrame::EdgesAt(QPoint pos) const {
    Qt::Edges edges;
    if (!sizeable_ || rolledUp_) return edges;
    // Even a thin border can be gripped over 4 pixels: in a window 400 wide the right edge then
    // covers x from 396 to 399. Near a corner two edges are reported together.
    const int grip = std::max(skin_.borderWidth, 4);
    if (pos.x() < grip) edges |= Qt::LeftEdge;
    if (pos.x() >= window_->width() - grip) edges |= Qt::RightEdge;
    if (pos.y() < grip) edges |= Qt::TopEdge;
    if (pos.y() >= window_->height() - grip) edges |= Qt::BottomEdge;
    return edges;
}

void SkinnedFrame::PaintBorder() {
    QPainter p(window_);
    const int b = skin_.borderWidth;
    const QRect all = window_->rect();
    // An inactive window's border takes the base colour of its inactive caption.
    const QColor frame = ColorOf(window_->isActiveWindow() ? skin_.frame : skin_.captionInactive);
    p.fillRect(QRect(0, 0, all.width(), b), frame);
    p.fillRect(QRect(0, all.height() - b, all.width(), b), frame);
    p.fillRect(QRect(0, 0, b, all.height()), frame);
    p.fillRect(QRect(all.width() - b, 0, b, all.height()), frame);
    p.setPen(ColorOf(skin_.frameLight)); // a highlight line inside the dark edge
    // A one-pixel pen draws the right and bottom lines one pixel past the rectangle. For a window
    // 100 wide the lines fall at x = 1 and x = 98, one pixel in on either side.
    p.drawRect(all.adjusted(1, 1, -2, -2));
}

bool SkinnedFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return false;
    switch (event->type()) {
    case QEvent::Paint:
        // The filter runs before the window's own paint handler, so what the window paints itself
        // lands on top of the border.
        PaintBorder();
        break;
    case QEvent::Resize:
        Layout();
        break;
    case QEvent::ActivationChange:
        window_->update();
        caption_->update();
        break;
    case QEvent::MouseMove: {
        const Qt::Edges edges = EdgesAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // Corners are tested first, because the single-edge tests below would match them too.
        // Opposite corners share a diagonal and so a cursor.
        if (edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge))
            window_->setCursor(Qt::SizeFDiagCursor);
        else if (edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge))
            window_->setCursor(Qt::SizeBDiagCursor);
        else if (edges & (Qt::LeftEdge | Qt::RightEdge))
            window_->setCursor(Qt::SizeHorCursor);
        else if (edges)
            window_->setCursor(Qt::SizeVerCursor);
        else
            window_->unsetCursor();
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const Qt::Edges edges = EdgesAt(mouse->position().toPoint());
        // With a fixed size or while rolled up there are no edges, and the press goes on to the
        // window. The native handle is null until the window has been created.
        if (mouse->button() == Qt::LeftButton && edges && window_->windowHandle()) {
            window_->windowHandle()->startSystemResize(edges);
            return true;
        }
        break;
    }
    default:
        break;
    }
    // False lets the window handle the event itself as well; only a press that starts sizing is
    // kept from it.
    return false;
}

} // namespace ondrava
