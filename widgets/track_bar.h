// SPDX-License-Identifier: GPL-3.0-or-later
// The frequency slider: program assignments clamp and report a change only
// when the position moved; every scroll notification from the user reports
// one, even when the position stayed. The control's own value is the one
// position: keys, mouse, wheel, assistive technology and the program all
// change it through the same place.
#pragma once

#include <QSlider>

#include <cstdint>
#include <functional>

class QStyle;

namespace ondrava {

class TrackBar : public QSlider {
    Q_OBJECT
  public:
    explicit TrackBar(QWidget* parent = nullptr);

    // Sets the range without a change event; the position is clamped into it.
    void SetRange(int32_t minimum, int32_t maximum);
    int32_t Min() const { return minimum(); }
    int32_t Max() const { return maximum(); }

    // Clamps into [Min, Max]; runs the change handler before returning when
    // the clamped value differs from the current position.
    void SetPosition(int32_t position);
    int32_t Position() const { return value(); }

    // The thumb's size across the track, in pixels.
    void SetThumbLength(int pixels);

    void SetOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

  protected:
    void sliderChange(SliderChange change) override;

  private:
    void OnUserAction(int action);

    std::function<void()> onChange_;
    bool assigning_ = false; // a program assignment or SetRange is under way
    QStyle* thumbStyle_ = nullptr;
};

} // namespace ondrava
