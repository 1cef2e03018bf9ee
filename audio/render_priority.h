// SPDX-License-Identifier: GPL-3.0-or-later
// The render thread of a stream renders every sample its device asks for; a
// few milliseconds late and the device runs dry. Where the system lets us (a
// real-time limit, or root) it runs at a real-time priority below the sound
// server's own threads; elsewhere it stays as it is.
#pragma once

namespace ondrava {

void RaiseRenderThreadPriority();

} // namespace ondrava
