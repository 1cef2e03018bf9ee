// SPDX-License-Identifier: GPL-3.0-or-later
#include "wavscan/envelope.h"

#include <algorithm>

namespace ondrava::wavscan {

std::vector<double> centred_mean_square(std::span<const float> samples, std::size_t window) {
    const std::size_t n = samples.size();
    window = std::max<std::size_t>(window, 1);
    // Running sums in double keep the difference of two large sums exact enough
    // for recordings of many minutes.
    std::vector<double> prefix(n + 1, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        prefix[i + 1] = prefix[i] + static_cast<double>(samples[i]) * samples[i];
    }
    const std::size_t before = window / 2;
    const std::size_t after = window - before;
    std::vector<double> ms(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t lo = i >= before ? i - before : 0;
        const std::size_t hi = std::min(n, i + after);
        // Divide by the full window length so the ramp stays linear at the ends.
        ms[i] = std::max(0.0, prefix[hi] - prefix[lo]) / static_cast<double>(window);
    }
    return ms;
}

} // namespace ondrava::wavscan
