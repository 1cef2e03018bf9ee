// SPDX-License-Identifier: GPL-3.0-or-later
// The operating system's tone service: sounds a frequency for a duration.
#pragma once

#include <cstdint>

namespace ondrava {

class ToneService {
  public:
    virtual ~ToneService() = default;
    // Sounds Freq Hz for Duration ms and returns when the tone has ended.
    // Beep(1, 0) stops any tone the service is sounding. The result is
    // informational only; callers ignore it.
    virtual bool Beep(uint32_t freq, uint32_t duration) = 0;
};

} // namespace ondrava
