// SPDX-License-Identifier: GPL-3.0-or-later
// Connects the sound engine's reports to the program's logging category
// "ondrava.audio", off by default: QT_LOGGING_RULES="ondrava.audio.debug=true"
// turns it on.
#pragma once

namespace ondrava {

void ConnectAudioLogging();
// At exit, once the sound output is gone: writes out what it said last.
void FinishAudioLogging();

} // namespace ondrava
