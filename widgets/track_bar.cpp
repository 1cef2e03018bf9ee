#include "widgets/track_bar.h"

#include "widgets/application.h"

#include <QProxyStyle>

#include <algorithm>

namespace ondrava {
namespace {

// The platform style with the thumb's size across the track set. Styles
// size the thumb by one metric or the other.
class ThumbLengthStyle : public QProxyStyle {
  public:
    explicit ThumbLengthStyle(int pixels) : pixels_(pixels) {}
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        if (metric == PM_SliderControlThickness || metric == PM_SliderThickness) return pixels_;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

  private:
    int pixels_;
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
    thumbStyle_ = new ThumbLengthStyle(pixels);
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
