// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's handlers: creation and showing, the sweep, the test tone,
// the settings file, the tray and the way out.
#include "app/umain.h"

#include "app/app_identity.h"
#include "app/design.h"
#include "app/ini_path.h"
#include "app/readouts.h"
#include "platform/str_to_int.h"
#include "settings/my_tools2.h"
#include "settings/settings_keys.h"
#include "tone/bleeper.h"
#include "widgets/application.h"
#include "widgets/bitmap_file.h"
#include "widgets/skin/skin_engine.h"
#include "widgets/track_bar.h"
#include "widgets/tray/menu_placement.h"
#include "widgets/window_timer.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

// The window's pictures and icons live in a static library: their resource
// initialiser must be called by name (outside any namespace).
static void InitWindowResources() {
    Q_INIT_RESOURCE(ondrava);
}

namespace ondrava {

void LoadWindowResources() {
    static const bool loaded = (InitWindowResources(), true);
    (void)loaded;
}

QIcon ProgramIcon() {
    QIcon builtIn;
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        const QString name = size == 32 ? QStringLiteral(":/ondrava/ondrava.png")
                                        : QStringLiteral(":/ondrava/ondrava-%1.png").arg(size);
        builtIn.addFile(name, QSize(size, size));
    }
    // Installed, the icon theme has it by the program's id, which tray hosts
    // look up themselves; run from the build folder, the pictures above stand in.
    return QIcon::fromTheme(QString::fromLatin1(kAppId), builtIn);
}
namespace {

// After the first showing the window manager's frame is looked for every
// 50 ms, for 3 s.
constexpr int kFramingLook = 50;
constexpr int kFramingLooks = 60;

constexpr const char* kStoppedPicture = "./skin/mos1.bmp";
constexpr const char* kRunningPicture = "./skin/mos2.bmp";

std::string TextOf(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// Replaces the picture only when the file loads; a failure keeps the old one.
void LoadPicture(QLabel* image, const char* path) {
    const QImage picture = LoadBitmapFile(path);
    image->setPixmap(QPixmap::fromImage(picture));
}

void SetGaugePosition(QProgressBar* gauge, int value) {
    gauge->setValue(std::clamp(value, gauge->minimum(), gauge->maximum()));
}

// Only a regular file counts: a folder, a FIFO or a device of that name is
// not loaded, so that showing the window never waits on one.
bool FileExists(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

TfrmMain::TfrmMain(const QString& programFolder, QWidget* parent) : QWidget(parent, Qt::Window) {
    LoadWindowResources();
    BuildComponents();
    // The skin engine takes the frame buttons away while it is built, then
    // loads the skin that lies beside the program.
    scSkinEngine1 = new SkinEngine(this);
    scSkinEngine1->SetSkinFile(QStringLiteral("./skin/neworg.ksp"));
    scSkinEngine1->SetBorderIcons(SkinEngine::SystemMenu | SkinEngine::Help | SkinEngine::Rollup |
                                  SkinEngine::Close);
    scSkinEngine1->SetSizeable(true);
    scSkinEngine1->LoadSkin(programFolder);
    BuildTray();
    BindEvents();
    // All components are loaded: the engine frames the window, and the tray
    // icon goes into the notification area before FormCreate runs.
    scSkinEngine1->Apply(clientArea_);
    CoolTrayIcon1->SetIconVisible(true);
    Application::Instance().Dispatch([this] { FormCreate(); });
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::BuildTray() {
    CoolTrayIcon1 = new TrayIcon(this);
    CoolTrayIcon1->SetIcon(ProgramIcon());
    CoolTrayIcon1->SetHint(QString::fromLatin1(design::kTitle));
    // The skinned menu returns at once; without a skin the menu is the
    // system's ordinary, modal one.
    CoolTrayIcon1->SetPopupMenu(PopupMenu1,
                                scSkinEngine1->IsLoaded() ? MenuMode::Modeless : MenuMode::Modal);
    CoolTrayIcon1->SetMinimizeToTray(true);
}

void TfrmMain::BindEvents() {
    auto& app = Application::Instance();
    const auto onClick = [this, &app](QPushButton* button, void (TfrmMain::*handler)()) {
        connect(button, &QPushButton::clicked, this,
                [this, &app, handler] { app.Dispatch([this, handler] { (this->*handler)(); }); });
    };
    onClick(btnTray, &TfrmMain::btnTrayClick);
    onClick(btnTest, &TfrmMain::btnTestClick);
    onClick(btnSave, &TfrmMain::btnSaveClick);
    onClick(btnRun, &TfrmMain::btnRunClick);
    onClick(btnExit, &TfrmMain::btnExitClick);
    trbFreq->SetOnChange([this] { trbFreqChange(); });
    Timer1->SetOnTimer([this] { Timer1Timer(); });

    const auto item = [this](const char* name) {
        return PopupMenu1->findChild<QAction*>(QString::fromLatin1(name));
    };
    connect(item("smShowWIN1"), &QAction::triggered, this,
            [this, &app] { app.Dispatch([this] { ShowWIN1Click(); }); });
    connect(item("smExit1"), &QAction::triggered, this,
            [this, &app] { app.Dispatch([this] { smExit1Click(); }); });
    CoolTrayIcon1->SetOnMouseDown([this, &app](TrayButton button, QPoint pointer) {
        app.Dispatch([this, button, pointer] { CoolTrayIcon1MouseDown(button, pointer); });
    });
    // The system menu's Close key, also where the compositor leaves it to the
    // window (Wayland) or the skin draws the frame.
    auto* closeKey = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_F4), this);
    connect(closeKey, &QShortcut::activated, this, &QWidget::close);
}

// ---- creation and showing ----

void TfrmMain::FormCreate() {
    LoadPicture(imgSrc, kStoppedPicture);
    cmbPest->setCurrentIndex(0);
    FRunning = false;
    SetRunCaption("Sto&p");
    FIniPath = IniPathIn(WorkingDirectory());
}

void TfrmMain::FormShow() {
    UpdateReadouts();
    LoadParameter();
}

void TfrmMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (event->spontaneous()) return; // a window manager restoring it, not a showing
    Application::Instance().Dispatch([this] { FormShow(); });
    if (!shownBefore_) {
        shownBefore_ = true;
        CenterOnDesktop();
        CenterAgainWhenFramed(kFramingLooks);
    }
}

// Centred by the window's outer size, counted from the primary monitor's
// corner. The window manager frames the window only after it is mapped, so
// the first centring knows no frame yet; once the frame is known, the window
// is centred again by its framed size.
void TfrmMain::CenterOnDesktop() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !ProgramPlacesWindows()) return; // Wayland places windows itself
    const QRect desktop = screen->virtualGeometry();
    const QSize outer = frameGeometry().size();
    const int left = std::max(0, (desktop.width() - outer.width()) / 2);
    const int top = std::max(0, (desktop.height() - outer.height()) / 2);
    move(screen->geometry().topLeft() + QPoint(left, top));
    centredMargins_ = FrameMargins();
}

QMargins TfrmMain::FrameMargins() const {
    return windowHandle() ? windowHandle()->frameMargins() : QMargins();
}

// The frame comes without an event of its own: its margins are looked at
// until they change, for a short while after the first showing; after that
// the place is the user's.
void TfrmMain::CenterAgainWhenFramed(int looksLeft) {
    if (FrameMargins() != centredMargins_) {
        CenterOnDesktop();
        return;
    }
    if (looksLeft > 0)
        QTimer::singleShot(kFramingLook, this,
                           [this, looksLeft] { CenterAgainWhenFramed(looksLeft - 1); });
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // The main window closing ends the program.
    event->accept();
    QCoreApplication::quit();
}

// ---- the sweep ----

void TfrmMain::SetRunCaption(const char* caption) {
    btnRun->setText(QString::fromLatin1(caption));
    btnRun->repaint();
}

void TfrmMain::btnRunClick() {
    if (!FRunning) {
        SetRunCaption("&Run");
        LoadPicture(imgSrc, kRunningPicture);
        FRunning = true;
        const int32_t interval = StrToInt(TextOf(edtTime));
        Timer1->SetInterval(static_cast<uint32_t>(interval)); // -1 becomes 4294967295
        Timer1->SetEnabled(true);
        emit SweepStateChanged(true);
    } else {
        SetRunCaption("Sto&p");
        LoadPicture(imgSrc, kStoppedPicture);
        FRunning = false;
        Bleeper::NoSound();
        Timer1->SetEnabled(false);
        emit SweepStateChanged(false);
    }
}

void TfrmMain::Timer1Timer() {
    if (chkRun->checkState() == Qt::Checked) {
        const int32_t step = StrToInt(TextOf(edtVal));
        // Two's-complement sum: a step near the top of the range wraps negative.
        const auto sum = static_cast<int32_t>(static_cast<uint32_t>(trbFreq->Position()) +
                                              static_cast<uint32_t>(step));
        trbFreq->SetPosition(sum);
        if (trbFreq->Position() >= trbFreq->Max()) trbFreq->SetPosition(trbFreq->Min());
    }
    SendSignal();
    Application::Instance().ProcessMessages();
}

void TfrmMain::SendSignal() {
    const int32_t duration = StrToInt(TextOf(edtDur));
    Bleeper::Bleep(static_cast<Bleeper::Frequency>(trbFreq->Position()), duration);
}

void TfrmMain::btnTestClick() {
    Bleeper::Bleep(1900, 100);
}

// ---- readouts ----

void TfrmMain::UpdateReadouts() {
    const int32_t position = trbFreq->Position();
    edtMon->setText(QString::number(MonitorValue(position)));
    SetGaugePosition(pgbState, GaugeValue(position));
}

void TfrmMain::trbFreqChange() {
    UpdateReadouts();
}

// ---- settings ----

void TfrmMain::LoadParameter() {
    if (!FileExists(FIniPath)) return;
    std::string value;
    ReadIniString(FIniPath, kSettingsSection, kKeyTimeChange, value);
    edtTime->setText(QString::fromStdString(value));
    ReadIniString(FIniPath, kSettingsSection, kKeyValueChange, value);
    edtVal->setText(QString::fromStdString(value));
    ReadIniString(FIniPath, kSettingsSection, kKeyDuration, value);
    edtDur->setText(QString::fromStdString(value));
}

void TfrmMain::btnSaveClick() {
    // A value that cannot be stored stops the Save before the file is touched.
    for (const QLineEdit* box : {edtTime, edtVal, edtDur})
        CheckIniValue(TextOf(box));
    WriteIniString(FIniPath, kSettingsSection, kKeyTimeChange, TextOf(edtTime));
    WriteIniString(FIniPath, kSettingsSection, kKeyValueChange, TextOf(edtVal));
    WriteIniString(FIniPath, kSettingsSection, kKeyDuration, TextOf(edtDur));
    Application::Instance().MessageBox({"Save Parameter success full !", "Info", BoxIcon::None});
}

// ---- tray and window visibility ----

void TfrmMain::btnTrayClick() {
    // Without a notification area a hidden window could never come back
    // (and a sweep would go on sounding): there it is only minimised, into
    // a taskbar, and where none shows minimised windows it stays as it is.
    const bool tray = CoolTrayIcon1->TrayAvailable();
    if (!tray && !CoolTrayIcon1->TaskbarAvailable()) return;
    const Qt::WindowStates minimised =
        (windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen)) | Qt::WindowMinimized;
    if (!tray) {
        setWindowState(minimised);
        return;
    }
    // Into the tray the window is hidden and the minimised state only
    // recorded: asked of the window system, the window manager may carry the
    // iconify out after Show WIN has shown the window again (it then stays
    // iconified), and Qt maps a window it knows as minimised behind the
    // manager's back when the state is set back.
    hide();
    overrideWindowState(minimised);
}

void TfrmMain::ShowWIN1Click() {
    setWindowState(Qt::WindowNoState); // on a hidden window this only records the state
    show();                            // runs FormShow when the window was hidden
    BringForward(this);
}

// Any button opens the tray menu near the bottom-right corner of the
// primary screen; the button and the pointer play no part.
void TfrmMain::CoolTrayIcon1MouseDown(TrayButton, QPoint) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QSize size = screen->size();
    const MenuPoint at = TrayMenuAnchor({size.width(), size.height()});
    CoolTrayIcon1->PopupAt(QPoint(at.x, at.y));
}

void TfrmMain::btnExitClick() {
    Bleeper::NoSound();
    Timer1->SetEnabled(false);
    emit SweepStateChanged(false);
    close();
}

void TfrmMain::smExit1Click() {
    btnExitClick();
}

} // namespace ondrava
