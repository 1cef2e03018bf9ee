// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/report_moment.h"

namespace ondrava {

std::chrono::steady_clock::time_point
ReportMoment(std::chrono::steady_clock::time_point asked,
             std::chrono::steady_clock::time_point arrived,
             std::optional<std::chrono::system_clock::time_point> serverTime,
             std::chrono::system_clock::time_point systemAtArrival) {
    if (!serverTime) return arrived;
    // Only the difference of the two system times crosses to the steady clock: a stamp 4 ms old at
    // an arrival of 10 ms gives 6 ms.
    const auto answered = arrived - std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                        systemAtArrival - *serverTime);
    // Asked at 0 ms, an age of 12 ms would give -2, so the arrival stands; likewise for a negative
    // age.
    return answered < asked || answered > arrived ? arrived : answered;
}

} // namespace ondrava
