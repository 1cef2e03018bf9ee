// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/track_bar.h"

#include "widgets/application.h"

#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleOptionSlider>

#include <algorithm>

namespace ondrava {
namespace {

// The platform style with the thumb's size across the track set. Styles
// size the thumb by one metric or the other.
// It also keeps the tick marks it drew: a mark at every position of a wide
// range is thousands of lines, drawn again at every step of the sweep, though
// only the thumb moved. The marks are drawn once into a layer, by the
// platform style itself, and that layer is laid down between the groove and
// the thumb, where the style draws them, until range, size, state or palette
// change.
class TrackBarStyle : public QProxyStyle {
  public:
    explicit TrackBarStyle(int pixels) : pixels_(pixels) {}

    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_SliderControlThickness || metric == PM_SliderThickness) return pixels_;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_Slider || !slider || !(slider->subControls & SC_SliderTickmarks) ||
            slider->tickPosition == QSlider::NoTicks || slider->rect.isEmpty()) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        QStyleOptionSlider part = *slider;
        part.subControls = slider->subControls & SC_SliderGroove;
        if (part.subControls) QProxyStyle::drawComplexControl(control, &part, painter, widget);
        painter->drawPixmap(slider->rect.topLeft(), TickLayer(*slider, painter, widget));
        part.subControls = slider->subControls & ~(SC_SliderGroove | SC_SliderTickmarks);
        if (part.subControls) QProxyStyle::drawComplexControl(control, &part, painter, widget);
    }

  private:
    // What the marks depend on; the thumb's place is not among it.
    struct TickKey {
        QSize size;
        int minimum = 0, maximum = 0, tickInterval = 0, pageStep = 0, singleStep = 0;
        int tickPosition = 0;
        Qt::Orientation orientation = Qt::Horizontal;
        bool upsideDown = false;
        int state = 0;
        qint64 palette = 0;
        qreal ratio = 0.0;
        bool operator==(const TickKey&) const = default;
    };

    const QPixmap& TickLayer(const QStyleOptionSlider& slider, const QPainter* painter,
                             const QWidget* widget) const {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        const TickKey key{slider.rect.size(),
                          slider.minimum,
                          slider.maximum,
                          slider.tickInterval,
                          slider.pageStep,
                          slider.singleStep,
                          slider.tickPosition,
                          slider.orientation,
                          slider.upsideDown,
                          static_cast<int>(slider.state.toInt()),
                          slider.palette.cacheKey(),
                          ratio};
        if (key == tickKey_) return ticks_;
        QStyleOptionSlider marks = slider;
        marks.rect.moveTopLeft(QPoint(0, 0));
        marks.subControls = SC_SliderTickmarks;
        marks.activeSubControls = SC_None;
        ticks_ = QPixmap(marks.rect.size() * ratio);
        ticks_.setDevicePixelRatio(ratio);
        ticks_.fill(Qt::transparent);
        QPainter layer(&ticks_);
        QProxyStyle::drawComplexControl(CC_Slider, &marks, &layer, widget);
        tickKey_ = key;
        return ticks_;
    }

    int pixels_;
    mutable TickKey tickKey_;
    mutable QPixmap ticks_;
};

} // namespace

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QAbstractSlider::actionTriggered, this, &TrackBar::OnUserAction);
}

void TrackBar::SetRange(int32_t lowest, int32_t highest) {
    assigning_ = true;
    setRange(lowest, highest);
    assigning_ = false;
}

void TrackBar::SetPosition(int32_t position) {
    position = std::clamp(position, Min(), Max());
    if (position == value()) return;
    assigning_ = true;
    setValue(position);
    assigning_ = false;
    // Called directly: a failure belongs to whoever assigned the position.
    if (onChange_) onChange_();
}

void TrackBar::SetThumbLength(int pixels) {
    QStyle* previous = thumbStyle_;
    thumbStyle_ = new TrackBarStyle(pixels);
    thumbStyle_->setParent(this); // the slider does not own its style otherwise
    setStyle(thumbStyle_);
    delete previous;
}

void TrackBar::OnUserAction(int) {
    // The action has placed the thumb; the value follows right after this
    // signal, and only when it differs. A scroll that leaves it reports now.
    if (sliderPosition() == value()) Application::Instance().Dispatch(onChange_);
}

void TrackBar::sliderChange(SliderChange change) {
    QSlider::sliderChange(change);
    if (change != SliderValueChange || assigning_) return;
    // Keys, mouse, wheel, or assistive technology setting the value: the
    // user's change, reported by the error dispatcher like any handler.
    Application::Instance().Dispatch(onChange_);
}

} // namespace ondrava
