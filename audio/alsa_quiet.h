// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the ALSA library from printing its own errors to the console.
#pragma once

namespace ondrava {

// Process-wide; safe to call repeatedly. Without a sound card, merely probing
// for one makes the library print half a screen of errors.
void SilenceAlsaLibMessages();

} // namespace ondrava
