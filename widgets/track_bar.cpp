#include "widgets/track_bar.h"

#include "widgets/application.h"

#include <QSignalBlocker>

#include <algorithm>

namespace ondrava {

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    connect(this, &QAbstractSlider::actionTriggered, this, &TrackBar::OnUserAction);
}

void TrackBar::SetRange(int32_t lowest, int32_t highest) {
    const QSignalBlocker quiet(this);
    setRange(lowest, highest);
    position_ = std::clamp(position_, lowest, highest);
    setValue(position_);
}

void TrackBar::SetPosition(int32_t position) {
    position = std::clamp(position, Min(), Max());
    if (position == position_) return;
    position_ = position;
    {
        const QSignalBlocker quiet(this);
        setValue(position);
    }
    // Called directly: a failure belongs to whoever assigned the position.
    if (onChange_) onChange_();
}

void TrackBar::OnUserAction(int) {
    // sliderPosition already holds where the action puts the thumb.
    position_ = std::clamp(sliderPosition(), Min(), Max());
    Application::Instance().Dispatch(onChange_);
}

} // namespace ondrava
