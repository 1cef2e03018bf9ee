// SPDX-License-Identifier: GPL-3.0-or-later
// What the sound output tells about itself (stream opened, fallback, broken,
// reconnecting, released), for a user's report. Nothing is said until the
// program installs a sink; the program connects it to its logging switch.
//
// Much of it is said on the stream's thread, which runs at a real-time
// priority where it may and has a few milliseconds to spare: the sink (the
// toolkit's logger, with its locks and its writes to a terminal or a file)
// runs on a thread of its own, and saying something only queues it. A render
// thread only notes events in atomics, which that thread words.
#pragma once

#include <chrono>
#include <string_view>

namespace ondrava::audio_log {

using Sink = void (*)(std::string_view message);

// Installed once at start-up, before the first tone. nullptr silences, once
// everything said before has reached the old sink (called again at exit, so
// that nothing said last is lost).
void SetSink(Sink sink);

// Whether anybody listens: skip building a message when nobody does.
bool Enabled();

// Safe from any thread; never waits for the sink.
void Say(std::string_view message);

// The same, stamped with the monotonic clock's reading `when`, so that a
// report can line up what the output said with ticks and traces.
void SayAt(std::string_view what, std::chrono::steady_clock::time_point when);

// What a real-time render thread may report.
enum class RenderEvent {
    kUnderrun,         // the server ran short while a tone sounded
    kDelayQueryFailed, // the device did not tell its delay: placed as the block before
    kCorked,           // silent for a while: the server asks for nothing until a tone
    kUncorked,         // a tone after a silence: the server asks again
    kCount
};

// From a real-time render thread. Takes no lock, allocates and formats
// nothing: the log's thread says it.
void Note(RenderEvent event, std::chrono::steady_clock::time_point when);

} // namespace ondrava::audio_log
