// SPDX-License-Identifier: GPL-3.0-or-later
#include "render/progress_bar.h"

#include <string>

#include <unistd.h>

namespace ondrava::render {

namespace {

// Draws a 30-cell bar with percentage and times, each time over the last one by starting with a
// carriage return. Show is silent off a terminal; drawn_ records that a line is open, and Finish
// ends it with a newline only then.
constexpr int kWidth = 30;
constexpr auto kRedraw = std::chrono::milliseconds(200);

// Hours, minutes and seconds, fractions dropped: 3725999 ms gives 1:02:05.
std::string Clock(std::chrono::milliseconds length) {
    const long long seconds = length.count() / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return text;
}

} // namespace

ProgressBar::ProgressBar(std::FILE* stream, std::chrono::milliseconds total)
    : stream_(stream), enabled_(::isatty(::fileno(stream)) != 0), total_(total) {}

void ProgressBar::Finish() {
    if (drawn_) std::fputs("\n", stream_);
    drawn_ = false;
}

void ProgressBar::Show(double fraction) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call and a fraction of 1.0 pass the limit, so the bar appears at once and can end
    // full.
    if (drawn_ && fraction < 1.0 && now - lastDrawn_ < kRedraw) return;
    lastDrawn_ = now;
    drawn_ = true;
    const int filled = static_cast<int>(fraction * kWidth);
    const auto done = std::chrono::milliseconds(static_cast<long long>(fraction * total_.count()));
    std::fprintf(stream_, "\r[%s%s] %3d%%  %s of %s", std::string(filled, '#').c_str(),
                 std::string(kWidth - filled, '.').c_str(), static_cast<int>(fraction * 100),
                 Clock(done).c_str(), Clock(total_).c_str());
    std::fflush(stream_);
}

} // namespace ondrava::render
