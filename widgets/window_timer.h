// SPDX-License-Identifier: GPL-3.0-or-later
// The periodic window timer: an interval and an enabled flag, ticks that
// never nest, and at most one tick pending while one runs.
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>

namespace ondrava {

class WindowTimer : public QObject {
    Q_OBJECT
  public:
    explicit WindowTimer(QObject* parent = nullptr);

    // Assigning the current value does nothing; any other assignment disarms
    // the timer and, when it is enabled with a non-zero interval and a bound
    // handler, arms it afresh: the first tick one interval later.
    // Raises EOutOfResources "Not enough timers available" when no timer can
    // be had; the new value is kept all the same.
    void SetInterval(uint32_t ms);
    void SetEnabled(bool enabled);
    void SetOnTimer(std::function<void()> handler);

    uint32_t Interval() const { return interval_; }
    bool Enabled() const { return enabled_; }
    bool Armed() const { return armed_; }

  private:
    using Clock = std::chrono::steady_clock;

    void Rearm();
    void StartQtTimerTowardsDue();
    void OnQtTimeout();
    void RunTick();
    void RunPendingTick(uint64_t generation);

    QTimer qtTimer_;
    std::function<void()> onTimer_;
    uint32_t interval_ = 1000;
    bool enabled_ = true;
    bool armed_ = false;
    bool inTick_ = false;
    bool pending_ = false;
    uint64_t generation_ = 0; // bumped at every re-arm; stale pending ticks are dropped
    Clock::time_point due_;
};

} // namespace ondrava
