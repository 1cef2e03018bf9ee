// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/readouts.h"

#include <cfenv>
#include <cmath>

namespace ondrava {
namespace {

// The readouts' arithmetic rounds to nearest, products and final rounding
// alike (halves to even), whatever mode the caller left behind.
class RoundToNearest {
  public:
    RoundToNearest() : saved_(std::fegetround()) { std::fesetround(FE_TONEAREST); }
    ~RoundToNearest() { std::fesetround(saved_); }
    RoundToNearest(const RoundToNearest&) = delete;
    RoundToNearest& operator=(const RoundToNearest&) = delete;

  private:
    int saved_;
};

} // namespace

int64_t MonitorValue(int32_t position) {
    const RoundToNearest nearest;
    // Two separate products: a single multiplication by 3.189 rounds
    // differently at 18500. volatile keeps the compiler from fusing them.
    volatile long double product = static_cast<long double>(position) * 0.3189L;
    const long double scaled = product * 10.0L;
    return static_cast<int64_t>(std::nearbyintl(scaled));
}

int32_t GaugeValue(int32_t position) {
    const RoundToNearest nearest;
    return static_cast<int32_t>(std::nearbyintl(static_cast<long double>(position) / 100.0L));
}

} // namespace ondrava
