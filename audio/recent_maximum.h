// SPDX-License-Identifier: GPL-3.0-or-later
// The largest value seen over the last one to two windows of time: a bound
// that rises at once with what it measures and comes down again a window or
// two after a spike, in constant time and memory (for the render thread).
#pragma once

#include <algorithm>
#include <chrono>

namespace ondrava {

class RecentMaximum {
  public:
    using Clock = std::chrono::steady_clock;
    using Value = std::chrono::microseconds;

    explicit RecentMaximum(Clock::duration window) : window_(window) {}

    void Add(Value value, Clock::time_point now) {
        if (!started_ || now - windowStart_ >= window_) {
            // A window with nothing added in it holds no value for the next.
            previous_ = started_ && now - windowStart_ < 2 * window_ ? current_ : Value{0};
            current_ = Value{0};
            windowStart_ = now;
            started_ = true;
        }
        current_ = std::max(current_, value);
    }
    Value Get() const { return std::max(current_, previous_); }

  private:
    Clock::duration window_;
    Clock::time_point windowStart_{};
    bool started_ = false;
    Value current_{0};
    Value previous_{0};
};

} // namespace ondrava
