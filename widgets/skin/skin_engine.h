// SPDX-License-Identifier: GPL-3.0-or-later
// The skin engine of the main window: loads the skin file that lies beside
// the program and, with a skin, paints the window's frame, caption and the
// controls marked with the property skinned=true; without one it gives the
// window the system frame with the matching frame buttons.
#pragma once

#include "widgets/skin/skin_format.h"

#include <QFlags>
#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

class QMenu;
class QWidget;

namespace ondrava {

class SkinnedFrame;

class SkinEngine : public QObject {
    Q_OBJECT
  public:
    enum BorderIcon {
        SystemMenu = 0x01,
        Minimize = 0x02,
        Maximize = 0x04,
        Help = 0x08,
        Rollup = 0x10,
        Close = 0x20,
    };
    Q_DECLARE_FLAGS(BorderIcons, BorderIcon)

    // While it is built the engine takes the window's own frame buttons away.
    explicit SkinEngine(QWidget* window);
    ~SkinEngine() override;

    // Settings, fixed before LoadSkin.
    void SetSkinFile(const QString& relativeName) { skinFile_ = relativeName; }
    void SetBorderIcons(BorderIcons icons) { borderIcons_ = icons; }
    void SetSizeable(bool sizeable) { sizeable_ = sizeable; }

    // Loads the skin file, taken relative to PROGRAMFOLDER; any failure
    // leaves the engine without a skin and says nothing.
    void LoadSkin(const QString& programFolder);
    bool IsLoaded() const { return skin_.has_value(); }
    const skin::Skin* Skin() const { return skin_ ? &*skin_ : nullptr; }

    // Once the window's components are built: with a skin, CLIENT (the
    // window's content of the design size) is framed by the engine's caption
    // and border; without one the window gets the system frame.
    void Apply(QWidget* client);

    // Gives MENU the skin's look (the tray menu is not the window's child on
    // every platform).
    void SkinMenu(QMenu* menu) const;

    // The painted frame, present only with a skin.
    SkinnedFrame* Frame() const { return frame_; }

  private:
    QWidget* window_;
    QString skinFile_ = QStringLiteral("./skin/neworg.ksp");
    BorderIcons borderIcons_ = BorderIcons(SystemMenu | Close);
    bool sizeable_ = true;
    std::optional<skin::Skin> skin_;
    SkinnedFrame* frame_ = nullptr;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(SkinEngine::BorderIcons)

// The Qt style sheet that styles the skinned controls from SKIN.
QString SkinStyleSheet(const skin::Skin& skin);

// A complete palette from SKIN, text colours included, for the skinned
// window and everything in it.
QPalette SkinPalette(const skin::Skin& skin);

} // namespace ondrava
