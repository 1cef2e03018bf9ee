// SPDX-License-Identifier: GPL-3.0-or-later
// The two readouts that follow the frequency slider.
#pragma once

#include <cstdint>

namespace ondrava {

// The monitor number: P x 0.3189 x 10 in extended precision, multiplied in
// that order, rounded to the nearest integer with halves to even.
int64_t MonitorValue(int32_t position);

// The gauge position: P / 100 in the same arithmetic and rounding.
int32_t GaugeValue(int32_t position);

} // namespace ondrava
