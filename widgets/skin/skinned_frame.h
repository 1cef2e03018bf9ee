// SPDX-License-Identifier: GPL-3.0-or-later
// The frame the skin engine draws around a frameless window: the caption bar
// with its buttons (system menu, help, roll-up, close), the border, which is
// also the sizing border, and the roll-up state.
#pragma once

#include "widgets/skin/skin_format.h"

#include <QColor>

#include <QObject>
#include <QPoint>
#include <QWidget>

class QMenu;
class QToolButton;

namespace ondrava {

inline QColor ColorOf(skin::Rgb c) {
    return QColor(c.r, c.g, c.b);
}

class SkinnedFrame;

// The caption bar: window icon as the system menu button, the title, and the
// help, roll-up and close buttons. Real buttons with accessible names, so
// screen readers and keyboard users can reach them.
class SkinCaption : public QWidget {
    Q_OBJECT
  public:
    SkinCaption(SkinnedFrame* frame, QWidget* window, const skin::Skin& skin, bool help,
                bool rollup, bool close);

    QToolButton* SystemMenuButton() const { return systemMenu_; }
    QToolButton* HelpButton() const { return help_; }
    QToolButton* RollUpButton() const { return rollUp_; }
    QToolButton* CloseButton() const { return close_; }
    QMenu* SystemMenu() const { return menu_; }
    void ShowRolledUp(bool rolledUp);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

  private:
    QToolButton* MakeButton(const char* name, const QString& accessibleName);
    void PlaceButtons();

    const skin::Skin skin_; // its own copy: the caption may outlive the frame while the window goes
    QWidget* window_;
    QToolButton* systemMenu_ = nullptr;
    QToolButton* help_ = nullptr;
    QToolButton* rollUp_ = nullptr;
    QToolButton* close_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* rollAction_ = nullptr;
    bool dragging_ = false;
    QPoint dragOffset_;
};

class SkinnedFrame : public QObject {
    Q_OBJECT
  public:
    // Frames WINDOW (made frameless) around CLIENT, whose current size is the
    // design size of the content.
    SkinnedFrame(QWidget* window, QWidget* client, const skin::Skin& skin, bool help, bool rollup,
                 bool close, bool sizeable);

    SkinCaption* Caption() const { return caption_; }
    bool RolledUp() const { return rolledUp_; }
    // Shrinks the window to its caption bar, or gives it its height back.
    void ToggleRollUp();
    int RolledUpHeight() const { return skin_.captionHeight + 2 * skin_.borderWidth; }
    QSize FullSize() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Layout();
    void PaintBorder();
    Qt::Edges EdgesAt(QPoint pos) const;

    QWidget* window_;
    QWidget* client_;
    skin::Skin skin_;
    SkinCaption* caption_;
    QSize clientDesign_;
    bool sizeable_;
    bool rolledUp_ = false;
    int heightBeforeRollUp_ = 0;
};

} // namespace ondrava
