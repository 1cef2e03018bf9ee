// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/track_bar.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPalette>
#include <QProxyStyle>
#include <QSlider>

#include <functional>

namespace ondrava {
namespace {

// The platform style with the thumb's size set and nothing else: the slider
// as the platform draws it.
class ThumbOnlyStyle : public QProxyStyle {
  public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_SliderControlThickness || metric == PM_SliderThickness) return 13;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

QImage Look(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// The track bar keeps its tick marks between repaints (thousands of them over
// the band); it must still look exactly as the platform draws the slider,
// wherever the thumb is and after anything the marks depend on has changed.
TEST(TrackBarLook, LooksAsThePlatformDrawsTheSliderAfterEveryChange) {
    TrackBar bar;
    bar.SetThumbLength(13);
    QSlider reference(Qt::Horizontal);
    auto* style = new ThumbOnlyStyle;
    style->setParent(&reference);
    reference.setStyle(style);
    for (QSlider* slider : {static_cast<QSlider*>(&bar), &reference}) {
        slider->setGeometry(0, 191, 365, 21);
        slider->setRange(15000, 20000);
        slider->setPageStep(2);
        slider->setTickPosition(QSlider::TicksBelow);
        slider->setTickInterval(1);
    }
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::WindowText, QColor(0xe0, 0xe0, 0xe0));
    dark.setColor(QPalette::Button, QColor(0x30, 0x30, 0x30));
    struct Step {
        const char* what;
        std::function<void(QSlider&)> change;
    };
    const Step steps[] = {
        {"as laid out", [](QSlider&) {}},
        {"thumb moved", [](QSlider& s) { s.setValue(16234); }},
        {"thumb near the top", [](QSlider& s) { s.setValue(19990); }},
        {"range narrowed", [](QSlider& s) { s.setRange(15000, 15100); }},
        {"marks every ten", [](QSlider& s) { s.setTickInterval(10); }},
        {"marks on both sides", [](QSlider& s) { s.setTickPosition(QSlider::TicksBothSides); }},
        {"resized", [](QSlider& s) { s.resize(200, 30); }},
        {"dark palette", [&dark](QSlider& s) { s.setPalette(dark); }},
        {"disabled", [](QSlider& s) { s.setEnabled(false); }},
        {"no marks", [](QSlider& s) { s.setTickPosition(QSlider::NoTicks); }},
    };
    for (const auto& [what, change] : steps) {
        change(bar);
        change(reference);
        const QImage ours = Look(bar);
        ASSERT_FALSE(ours.isNull()) << what;
        EXPECT_TRUE(ours == Look(reference)) << what;
    }
}

} // namespace
} // namespace ondrava
