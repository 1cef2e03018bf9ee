// What the sound output tells about itself (stream opened, fallback, broken,
// reconnecting, released), for a user's report. Nothing is said until the
// program installs a sink; the program connects it to its logging switch.
#pragma once

#include <string_view>

namespace ondrava::audio_log {

using Sink = void (*)(std::string_view message);

// Installed once at start-up, before the first tone; nullptr silences.
void SetSink(Sink sink);

// Whether anybody listens: skip building a message when nobody does.
bool Enabled();

// Safe from any thread.
void Say(std::string_view message);

} // namespace ondrava::audio_log
