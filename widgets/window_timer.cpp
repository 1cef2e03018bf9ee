// SPDX-License-Identifier: GPL-3.0-or-later
#include "widgets/window_timer.h"

#include "platform/exceptions.h"
#include "widgets/application.h"

#include <QMetaObject>

#include <algorithm>
#include <climits>

namespace ondrava {

WindowTimer::WindowTimer(QObject* parent) : QObject(parent) {
    // A coarse timer may be 5 % off; the sweep's tones are timed to the ms.
    qtTimer_.setTimerType(Qt::PreciseTimer);
    qtTimer_.setSingleShot(true);
    connect(&qtTimer_, &QTimer::timeout, this, &WindowTimer::OnQtTimeout);
}

void WindowTimer::SetInterval(uint32_t ms) {
    if (ms == interval_) return;
    interval_ = ms;
    Rearm();
}

void WindowTimer::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    Rearm();
}

void WindowTimer::SetOnTimer(std::function<void()> handler) {
    onTimer_ = std::move(handler);
    Rearm();
}

void WindowTimer::Rearm() {
    qtTimer_.stop();
    armed_ = false;
    pending_ = false;
    ++generation_;
    if (!enabled_ || interval_ == 0 || !onTimer_) return;
    due_ = Clock::now() + std::chrono::milliseconds(interval_);
    StartQtTimerTowardsDue();
    if (!qtTimer_.isActive()) throw EOutOfResources("Not enough timers available");
    armed_ = true;
}

void WindowTimer::StartQtTimerTowardsDue() {
    // Round up so that the toolkit never fires before the due time; intervals
    // beyond what it takes in one go are covered in several legs.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - Clock::now()).count();
    const long long legMs = std::clamp<long long>(left, 0, INT_MAX);
    qtTimer_.start(static_cast<int>(legMs));
}

void WindowTimer::OnQtTimeout() {
    if (!armed_) return;
    const auto now = Clock::now();
    if (now < due_) { // an intermediate leg of a long interval, or an early wake
        StartQtTimerTowardsDue();
        return;
    }
    // Ticks keep to the grid laid from the arming; expirations missed while a
    // tick ran are not made up.
    const auto period = std::chrono::milliseconds(interval_);
    const auto missed = (now - due_) / period;
    due_ += period * (missed + 1);
    StartQtTimerTowardsDue();

    if (inTick_) {
        pending_ = true;
        return;
    }
    RunTick();
}

void WindowTimer::RunTick() {
    inTick_ = true;
    // The report of a failed tick is shown inside Dispatch, so it still counts
    // as part of the tick.
    Application::Instance().Dispatch(onTimer_);
    inTick_ = false;
    if (pending_ && armed_) {
        pending_ = false;
        const uint64_t generation = generation_;
        QMetaObject::invokeMethod(
            this, [this, generation] { RunPendingTick(generation); }, Qt::QueuedConnection);
    }
}

void WindowTimer::RunPendingTick(uint64_t generation) {
    if (generation != generation_ || !armed_) return; // disabled or re-armed meanwhile
    if (inTick_) {
        pending_ = true;
        return;
    }
    RunTick();
}

} // namespace ondrava
