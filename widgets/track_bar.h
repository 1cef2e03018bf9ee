// The frequency slider: program assignments clamp and report a change only
// when the position moved; every scroll notification from the user reports
// one, even when the position stayed.
#pragma once

#include <QSlider>

#include <cstdint>
#include <functional>

namespace ondrava {

class TrackBar : public QSlider {
    Q_OBJECT
  public:
    explicit TrackBar(QWidget* parent = nullptr);

    void SetRange(int32_t minimum, int32_t maximum);
    int32_t Min() const { return minimum(); }
    int32_t Max() const { return maximum(); }

    // Clamps into [Min, Max]; runs the change handler before returning when
    // the clamped value differs from the current position.
    void SetPosition(int32_t position);
    int32_t Position() const { return position_; }

    void SetOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }

  private:
    void OnUserAction(int action);

    int32_t position_ = 0;
    std::function<void()> onChange_;
};

} // namespace ondrava
