// SPDX-License-Identifier: GPL-3.0-or-later
#include "audio/render_priority.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>

namespace ondrava {

namespace {

// PulseAudio runs its device threads at 5 by default.
constexpr int kRealtimePriority = 4;

} // namespace

void RaiseRenderThreadPriority() {
    sched_param param{};
    param.sched_priority = std::min(kRealtimePriority, sched_get_priority_max(SCHED_RR));
    pthread_setschedparam(pthread_self(), SCHED_RR | SCHED_RESET_ON_FORK, &param);
}

} // namespace ondrava
