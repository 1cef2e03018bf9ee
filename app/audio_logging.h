// Connects the sound engine's reports to the program's logging category
// "ondrava.audio", off by default: QT_LOGGING_RULES="ondrava.audio.debug=true"
// turns it on.
#pragma once

namespace ondrava {

void ConnectAudioLogging();

} // namespace ondrava
