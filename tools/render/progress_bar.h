// SPDX-License-Identifier: GPL-3.0-or-later
// A one-line progress bar on a terminal's error stream, redrawn at most a few
// times a second; nothing at all when the stream is not a terminal.
#pragma once

#include <chrono>
#include <cstdio>

namespace ondrava::render {

class ProgressBar {
  public:
    // `total` is the sound's length, shown beside the bar.
    ProgressBar(std::FILE* stream, std::chrono::milliseconds total);
    ~ProgressBar() { Finish(); }
    void Show(double fraction);
    // Ends the bar's line, so that what is printed next starts on its own.
    void Finish();

  private:
    std::FILE* stream_;
    bool enabled_;
    std::chrono::milliseconds total_;
    std::chrono::steady_clock::time_point lastDrawn_{};
    bool drawn_ = false;
};

} // namespace ondrava::render
