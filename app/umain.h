// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: the Work page with the sweep's controls, the About page,
// the tray icon and its menu, and the handlers bound to them.
#pragma once

#include "widgets/tray/tray_icon.h"

#include <QCoreApplication>
#include <QIcon>
#include <QMargins>
#include <QWidget>

#include <string>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace ondrava {

// Makes the window's pictures and icons (":/ondrava/...") available; once is enough.
void LoadWindowResources();

// The program's icon, for the window and the tray: 16 to 64 pixels.
QIcon ProgramIcon();

class SkinEngine;
class TrackBar;
class WindowTimer;

class TfrmMain : public QWidget {
    Q_OBJECT
  public:
    // The skin file is looked for relative to PROGRAMFOLDER, the folder of
    // the program file.
    explicit TfrmMain(const QString& programFolder = QCoreApplication::applicationDirPath(),
                      QWidget* parent = nullptr);
    ~TfrmMain() override;

    // Components, in the order of the design; the window owns them all.
    TrayIcon* CoolTrayIcon1 = nullptr;
    WindowTimer* Timer1 = nullptr;
    SkinEngine* scSkinEngine1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QTabWidget* scPageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QWidget* TabSheet2 = nullptr;
    QPushButton* btnTray = nullptr;
    QFrame* pnlPic = nullptr;
    QLabel* imgSrc = nullptr;
    QFrame* pnlBack = nullptr;
    TrackBar* trbFreq = nullptr;
    QPushButton* btnTest = nullptr;
    QPushButton* btnSave = nullptr;
    QPushButton* btnRun = nullptr;
    QPushButton* btnExit = nullptr;
    QLabel* Label1 = nullptr;
    QComboBox* cmbPest = nullptr;
    QCheckBox* chkRun = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtTime = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* edtVal = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* edtDur = nullptr;
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* edtMon = nullptr;
    QLabel* Label9 = nullptr;
    QProgressBar* pgbState = nullptr;
    QLabel* imgAuthor = nullptr;
    QPlainTextEdit* mmoIntro = nullptr;
    QLineEdit* edtAuthor = nullptr;
    QLabel* Label10 = nullptr;

    // Handlers.
    void FormCreate();
    void FormShow();
    void btnTrayClick();
    void btnTestClick();
    void btnSaveClick();
    void btnRunClick();
    void btnExitClick();
    void trbFreqChange();
    void Timer1Timer();
    void CoolTrayIcon1MouseDown(TrayButton Button, QPoint pointer);
    void ShowWIN1Click();
    void smExit1Click();
    void SendSignal();
    void LoadParameter();

    bool Running() const { return FRunning; }
    // The window's content of the design size (377 x 245), below the
    // skinned caption when a skin is loaded.
    QWidget* ClientArea() const { return clientArea_; }
    const std::string& IniPath() const { return FIniPath; }

  signals:
    // The sweep started or stopped (at Stop, at Exit).
    void SweepStateChanged(bool running);

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void BuildComponents();
    void BuildWorkPage();
    void BuildAboutPage();
    void BuildTray();
    void BindEvents();
    void CenterOnDesktop();
    QMargins FrameMargins() const;
    void CenterAgainWhenFramed(int looksLeft);
    void UpdateReadouts();
    void SetRunCaption(const char* caption);

    bool FRunning = false;
    std::string FIniPath;
    bool shownBefore_ = false;
    QMargins centredMargins_; // the frame's margins when the window was centred
    QWidget* clientArea_ = nullptr;
};

} // namespace ondrava
