// SPDX-License-Identifier: GPL-3.0-or-later
// When a report of the server's read position was current, on the steady clock.
#pragma once

#include <chrono>
#include <optional>

namespace ondrava {

// The reads a report counts had all happened by the time the server answered,
// so that is its date: the server's own time of answering (`serverTime`, on
// the system clock) where it shares our clocks, as a local server does, else
// the answer's arrival. A server time outside the wait for the answer (a
// clock set meanwhile) is not trusted. Dated by the asking, a report the
// server answered late would count reads made after that date, and the pace
// taken from it would run ahead of the server's.
std::chrono::steady_clock::time_point
ReportMoment(std::chrono::steady_clock::time_point asked,
             std::chrono::steady_clock::time_point arrived,
             std::optional<std::chrono::system_clock::time_point> serverTime,
             std::chrono::system_clock::time_point systemAtArrival);

} // namespace ondrava
