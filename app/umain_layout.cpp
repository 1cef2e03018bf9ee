// SPDX-License-Identifier: GPL-3.0-or-later
// Builds the main window's components with their design-time values, places,
// tab order and accessible names.
#include "app/umain.h"

#include "app/about_text.h"
#include "app/design.h"
#include "widgets/application.h"
#include "widgets/fixed_height_items.h"
#include "widgets/jpeg/jpeg_decode.h"
#include "widgets/panel.h"
#include "widgets/push_button.h"
#include "widgets/track_bar.h"
#include "widgets/window_timer.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <algorithm>

namespace ondrava {
namespace {

// Skinned controls are ordinary widgets marked for the skin engine.
template <typename W> W* Skinned(W* widget) {
    widget->setProperty("skinned", true);
    return widget;
}

// Widens a caption to its text once the style and font are known (a
// desktop style or font may be wider than the design's), never narrower
// than the design.
class GrowToFit : public QObject {
  public:
    explicit GrowToFit(QWidget* widget) : QObject(widget), widget_(widget) {
        widget->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::Polish || type == QEvent::StyleChange || type == QEvent::FontChange)
            widget_->resize(std::max(designWidth_, widget_->sizeHint().width()), widget_->height());
        return false;
    }

  private:
    QWidget* widget_;
    int designWidth_ = widget_->width();
};

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, QRect place) {
    auto* label = new QLabel(QString::fromUtf8(text), parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(place);
    new GrowToFit(label);
    return label;
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const char* text, QRect place,
                    QLabel* label) {
    auto* edit = new QLineEdit(QString::fromUtf8(text), parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setGeometry(place);
    edit->setFrame(true);
    // Black on white with a plain one-pixel frame and no padding of the
    // style's, so that the design's small boxes hold their text whole under
    // any desktop style, dark ones included.
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid #7A7A7A;"
                       " padding: 0px; selection-background-color: #0078D7;"
                       " selection-color: #FFFFFF; }")
            .arg(design::clWhite.name(), design::clBlack.name()));
    // The boxes hold digits and Latin text: in the Thai stand-ins for
    // Tahoma the overhang of the Thai marks makes a box reserve room the
    // design's narrow boxes lack (Thai text still shows, from fallbacks).
    QFont font = design::WindowFont();
    font.setFamilies({QStringLiteral("DejaVu Sans")});
    edit->setFont(font);
    edit->setTextMargins(0, 0, 0, 0);
    if (label) label->setBuddy(edit); // the label names the box for screen readers
    return edit;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect place) {
    auto* button = Skinned(new PushButton(QString::fromUtf8(caption), parent));
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(place);
    button->setAutoDefault(false);
    return button;
}

// Keeps the bottom-aligned controls of a page at its bottom edge.
class BottomAligner : public QObject {
  public:
    BottomAligner(QWidget* page, QWidget* upper, QWidget* lower)
        : QObject(page), page_(page), upper_(upper), lower_(lower) {
        page->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == page_ && event->type() == QEvent::Resize) {
            const int w = page_->width(), h = page_->height();
            lower_->setGeometry(0, h - lower_->height(), w, lower_->height());
            upper_->setGeometry(0, h - lower_->height() - upper_->height(), w, upper_->height());
        }
        return false;
    }

  private:
    QWidget* page_;
    QWidget* upper_;
    QWidget* lower_;
};

// The About picture is JPEG data built into the program, decoded by libjpeg.
QPixmap AboutPicture() {
    QFile file(QStringLiteral(":/ondrava/about.jpg"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    const RgbPicture picture = DecodeJpeg({reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                           static_cast<std::size_t>(bytes.size())});
    const QImage image(picture.pixels.data(), picture.width, picture.height, picture.width * 3,
                       QImage::Format_RGB888);
    return QPixmap::fromImage(image); // copies the pixels
}

} // namespace

void TfrmMain::BuildComponents() {
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QString::fromLatin1(design::kTitle));
    setWindowIcon(ProgramIcon());
    setFixedSize(design::kClientWidth, design::kClientHeight);
    setFont(design::WindowFont());
    // The window's colours, clBtnFace and clWindowText, are the desktop's
    // own: its palette, light or dark, stays whole (the skin sets its own).
    setAutoFillBackground(true);

    Timer1 = new WindowTimer(this);
    Timer1->SetEnabled(false);
    Timer1->SetInterval(1000);

    // The content of the design size; the skin engine puts its caption and
    // frame around it.
    clientArea_ = new QWidget(this);
    clientArea_->setObjectName(QStringLiteral("clientArea"));
    clientArea_->setGeometry(0, 0, design::kClientWidth, design::kClientHeight);

    scPageControl1 = Skinned(new QTabWidget(clientArea_));
    scPageControl1->setObjectName(QStringLiteral("scPageControl1"));
    scPageControl1->setGeometry(3, 5, 373, 241);
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    scPageControl1->addTab(TabSheet1, QStringLiteral("Work"));
    scPageControl1->addTab(TabSheet2, QStringLiteral("About"));
    scPageControl1->setCurrentWidget(TabSheet1);

    BuildWorkPage();
    BuildAboutPage();

    // The tray menu: no keyboard letters, no default item.
    PopupMenu1 = Skinned(new QMenu(this));
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->setAccessibleName(QStringLiteral("Ondrava 2.0"));
    PopupMenu1->addAction(QStringLiteral("Show WIN"))->setObjectName(QStringLiteral("smShowWIN1"));
    PopupMenu1->addSeparator()->setObjectName(QStringLiteral("smN1"));
    PopupMenu1->addAction(QStringLiteral("Exit"))->setObjectName(QStringLiteral("smExit1"));
}

void TfrmMain::BuildWorkPage() {
    QWidget* page = TabSheet1;
    btnTray = MakeButton(page, "btnTray", "Go Tray", {290, 4, 70, 23});

    pnlPic = Skinned(new Panel(page));
    pnlPic->setObjectName(QStringLiteral("pnlPic"));
    pnlPic->setGeometry(10, 10, 101, 106);
    pnlPic->setFrameShape(QFrame::Panel);
    pnlPic->setFrameShadow(QFrame::Raised);
    pnlPic->setLineWidth(1);
    imgSrc = new QLabel(pnlPic);
    imgSrc->setObjectName(QStringLiteral("imgSrc"));
    imgSrc->setGeometry(1, 1, 99, 104);
    imgSrc->setScaledContents(true); // stretched to the control
    imgSrc->setAccessibleName(QStringLiteral("Sweep state picture"));

    pnlBack = Skinned(new Panel(page));
    pnlBack->setObjectName(QStringLiteral("pnlBack"));
    pnlBack->setGeometry(0, 150, 365, 41);
    pnlBack->setFrameShape(QFrame::Panel);
    pnlBack->setFrameShadow(QFrame::Raised);
    btnTest = MakeButton(pnlBack, "btnTest", "&Test", {6, 6, 64, 29});
    btnSave = MakeButton(pnlBack, "btnSave", "&Save", {75, 6, 64, 29});
    btnRun = MakeButton(pnlBack, "btnRun", "&Run", {144, 6, 64, 29});
    btnExit = MakeButton(pnlBack, "btnExit", "E&xit", {295, 6, 64, 29});

    trbFreq = new TrackBar(page);
    trbFreq->setObjectName(QStringLiteral("trbFreq"));
    trbFreq->setGeometry(0, 191, 365, 21);
    trbFreq->SetRange(15000, 20000); // position 15000, set without a change event
    trbFreq->setSingleStep(1);
    trbFreq->setPageStep(2);
    trbFreq->setTickPosition(QSlider::TicksBelow);
    trbFreq->setTickInterval(1);
    trbFreq->setAccessibleName(QStringLiteral("Frequency"));
    trbFreq->SetThumbLength(13);
    new BottomAligner(page, pnlBack, trbFreq);

    Label1 = MakeLabel(page, "Label1", "Select Pest", {120, 10, 62, 14});
    cmbPest = new QComboBox(page);
    cmbPest->setObjectName(QStringLiteral("cmbPest"));
    cmbPest->setGeometry(183, 7, 104, 22);
    cmbPest->setEditable(true);
    cmbPest->setInsertPolicy(QComboBox::NoInsert);
    cmbPest->setItemDelegate(new FixedHeightItems(14, cmbPest));
    cmbPest->addItem(QString::fromUtf8("ยุง (Mosquitoes)"));
    cmbPest->addItem(QString::fromUtf8("แมลงวัน (Fly)"));
    cmbPest->setCurrentIndex(-1);
    cmbPest->setEditText(QStringLiteral("cmbPest"));
    Label1->setBuddy(cmbPest);

    chkRun = Skinned(new QCheckBox(QStringLiteral("Auto run"), page));
    chkRun->setObjectName(QStringLiteral("chkRun"));
    chkRun->setGeometry(120, 30, 76, 20);
    chkRun->setChecked(true);
    chkRun->setFocusPolicy(Qt::StrongFocus);
    new GrowToFit(chkRun);

    Label2 = MakeLabel(page, "Label2", "Time change", {122, 54, 71, 14});
    edtTime = MakeEdit(page, "edtTime", "1000", {199, 53, 74, 18}, Label2);
    Label3 = MakeLabel(page, "Label3", "mSec", {278, 54, 30, 14});
    Label4 = MakeLabel(page, "Label4", "Value change", {122, 75, 74, 14});
    edtVal = MakeEdit(page, "edtVal", "10", {199, 74, 74, 18}, Label4);
    Label5 = MakeLabel(page, "Label5", "Beat", {279, 75, 25, 14});
    Label6 = MakeLabel(page, "Label6", "Duration", {122, 96, 46, 14});
    edtDur = MakeEdit(page, "edtDur", "1000", {199, 95, 74, 18}, Label6);
    Label7 = MakeLabel(page, "Label7", "mSec", {279, 96, 30, 14});
    Label8 = MakeLabel(page, "Label8", "Freq Monitor", {11, 123, 69, 14});
    edtMon = MakeEdit(page, "edtMon", "0", {83, 122, 48, 18}, Label8);
    Label9 = MakeLabel(page, "Label9", "Beat", {135, 124, 25, 14});

    pgbState = Skinned(new QProgressBar(page));
    pgbState->setObjectName(QStringLiteral("pgbState"));
    pgbState->setGeometry(165, 123, 194, 18);
    pgbState->setRange(150, 200);
    pgbState->setValue(150);
    pgbState->setTextVisible(false);
    pgbState->setAccessibleName(QStringLiteral("Frequency gauge"));
    QPalette gauge = pgbState->palette();
    gauge.setColor(QPalette::Window, design::clSilver);
    gauge.setColor(QPalette::Base, design::clSilver);
    pgbState->setPalette(gauge);

    // Tab order within the page: buttons, slider, selector, check box, boxes.
    QWidget* order[] = {btnTray, btnTest, btnSave, btnRun, btnExit, trbFreq,
                        cmbPest, chkRun,  edtTime, edtVal, edtDur,  edtMon};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TfrmMain::BuildAboutPage() {
    QWidget* page = TabSheet2;
    QPalette limeOnBlack;
    limeOnBlack.setColor(QPalette::Base, design::clBlack);
    limeOnBlack.setColor(QPalette::Text, design::clLime);

    imgAuthor = new QLabel(page);
    imgAuthor->setObjectName(QStringLiteral("imgAuthor"));
    imgAuthor->setGeometry(10, 10, 96, 116);
    imgAuthor->setScaledContents(true); // stretched to the control
    Application::Instance().Dispatch([this] { imgAuthor->setPixmap(AboutPicture()); });
    imgAuthor->setAccessibleName(QStringLiteral("About picture"));

    mmoIntro = new QPlainTextEdit(page);
    mmoIntro->setObjectName(QStringLiteral("mmoIntro"));
    mmoIntro->setGeometry(121, 8, 228, 120);
    mmoIntro->setPalette(limeOnBlack);
    mmoIntro->setFont(design::WindowFont());
    mmoIntro->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoIntro->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The memo takes no tabs: Tab moves on to the next control, so the page
    // can be gone round from the keyboard.
    mmoIntro->setTabChangesFocus(true);
    mmoIntro->setPlainText(QString::fromUtf8(kAboutIntro));
    mmoIntro->setAccessibleName(QStringLiteral("About Ondrava"));

    edtAuthor = new QLineEdit(QString::fromUtf8(kAboutAuthor), page);
    edtAuthor->setObjectName(QStringLiteral("edtAuthor"));
    edtAuthor->setGeometry(11, 134, 338, 22);
    edtAuthor->setPalette(limeOnBlack);
    edtAuthor->setFont(design::WindowFont());
    edtAuthor->setReadOnly(true);
    edtAuthor->setCursorPosition(0); // show the line from its start
    edtAuthor->setToolTip(QString::fromUtf8(kAboutAuthorHint));
    edtAuthor->setAccessibleName(QStringLiteral("Author"));
    setTabOrder(mmoIntro, edtAuthor);

    Label10 = MakeLabel(page, "Label10", "", {0, 0, 0, 0});
    Label10->hide();
}

} // namespace ondrava
