// SPDX-License-Identifier: GPL-3.0-or-later
// Under the desktop styles found on the machine (Fusion always; Adwaita and
// Adwaita-Dark with adwaita-qt) every caption and every readout box holds
// its text whole: a wider style or font must not cut "Auto run" or the
// monitor's five digits.
#include "window_fixture.h"

#include "app/design.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QStyleFactory>

namespace ondrava::testing {
namespace {

int CursorX(const QLineEdit* edit) {
    return edit->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
}

class StyleFit : public WindowTest, public ::testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        design::InstallFontSubstitutes(); // as the program does at start
        savedStyle_ = QApplication::style()->name();
    }
    void TearDown() override {
        WindowTest::TearDown();
        QApplication::setStyle(savedStyle_);
    }

  private:
    QString savedStyle_;
};

TEST_P(StyleFit, CaptionsAndReadoutsAreWhole) {
    if (!QStyleFactory::keys().contains(QString::fromLatin1(GetParam()), Qt::CaseInsensitive))
        GTEST_SKIP() << GetParam() << " is not installed";
    QApplication::setStyle(QString::fromLatin1(GetParam()));
    CreateAndShow();
    QCoreApplication::processEvents();

    for (QLabel* label : form->TabSheet1->findChildren<QLabel*>()) {
        if (label->text().isEmpty()) continue; // the state picture
        EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()),
                  label->contentsRect().width())
            << Text(label->text());
    }
    EXPECT_LE(form->chkRun->sizeHint().width(), form->chkRun->width()) << "Auto run";

    for (QLineEdit* edit : {form->edtTime, form->edtVal, form->edtDur, form->edtMon}) {
        edit->setText(QStringLiteral("47835")); // the widest readout
        edit->setCursorPosition(0);
        edit->grab(); // the box scrolls its text when painted
        const int start = CursorX(edit);
        edit->end(false);
        edit->grab();
        const int end = CursorX(edit);
        EXPECT_NEAR(end - start, edit->fontMetrics().horizontalAdvance(edit->text()), 1)
            << Text(edit->objectName()) << ": the text scrolled, so it does not fit";
    }
}

INSTANTIATE_TEST_SUITE_P(Styles, StyleFit, ::testing::Values("Fusion", "Adwaita", "Adwaita-Dark"),
                         [](const auto& info) {
                             std::string name = info.param;
                             std::erase(name, '-');
                             return name;
                         });

} // namespace
} // namespace ondrava::testing
