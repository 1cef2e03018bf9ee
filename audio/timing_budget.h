// SPDX-License-Identifier: GPL-3.0-or-later
// Every constant that decides when a tone is heard, in one place, for the live
// output and the render tool alike. README.md beside this file shows how the
// figures follow from them.
#pragma once

#include <chrono>

namespace ondrava::timing {

using std::chrono::microseconds;
using std::chrono::milliseconds;

// A tone's fade in and out, raised cosine: no click at a start or an end.
constexpr double kFadeSeconds = 0.003;

// A follower asked for up to this long after the tone before it has run out
// by the clock starts exactly at that tone's end, phase kept: the ticks of a
// window timer come a few milliseconds late.
constexpr milliseconds kFollowerTolerance{6};

// How much later than the server's request the render thread may run and
// still find every command due in it queued (a wake-up of a loaded machine).
constexpr milliseconds kRenderMargin{3};

// A tone that joined the one before it sounds on for up to this long past its
// end while a later follower is on the way; that follower lengthens the tone
// before it by its lateness, and the run gives it back by kCatchUpSeconds a tone.
constexpr milliseconds kJoinHold{25};
constexpr double kCatchUpSeconds = 0.001;

// A timed Beep returns this long before its tone's end by the clock, so that
// a tick at an interval equal to the duration asks for the next tone in time.
constexpr milliseconds kReturnLead{20};

// Exit while a tone sounds fades it at once and waits at most this long for
// the fade to be heard, as it does for a tone that ended just before: what
// the stream has queued plays first (up to its latency and, on PipeWire, a
// quantum or two the server does not report), and a stream let go with sound
// queued ends it with a click.
constexpr milliseconds kExitFadeWait{250};

// The scheduling lead: a command is heard this long after its moment. The
// render thread renders a request's first frame at most `streamLatency`
// before it is heard, so a command is queued by then with the follower's
// tolerance and the render margin to spare.
constexpr microseconds ScheduleLead(microseconds streamLatency) {
    return streamLatency + kFollowerTolerance + kRenderMargin;
}

} // namespace ondrava::timing
