// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the program's sweep on a virtual clock: the window's ticks, the tone
// generator with its limits and messages, and the sound output's tone
// service or PC-speaker model, all as the program runs them, rendered to a
// sink instead of a sound server.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>

namespace ondrava::render {

enum class Family { kNT, k9x };

struct SweepParameters {
    uint32_t intervalMs = 1000; // Time change as the timer takes it (-1 is 4294967295)
    int32_t step = 10;          // Value change
    int32_t durationMs = 1000;  // Duration
    int32_t startPosition = 15000;
    Family family = Family::kNT;
};

// Where the render ends: after `ticks` ticks, or with the ticks that start
// within `length`. Either way the sweep is then stopped as the Stop button
// stops it, at the moment the next tick would start (at least `length`), and
// the file ends when the last tone has died away.
struct RenderEnd {
    uint64_t ticks = 0; // 0: by length
    std::chrono::milliseconds length{0};
};

struct RenderResult {
    uint64_t ticks = 0;
    uint64_t frames = 0;
};

using SampleSink = std::function<void(std::span<const float>)>;
// Called after every tick with how far the render has got, 0..1.
using Progress = std::function<void(double)>;

// The longest sound a render makes.
constexpr std::chrono::hours kLongestRender{24};

// Throws RenderError for parameters the sweep cannot render (an interval of 0
// never ticks; a start outside the band; a render beyond kLongestRender), and
// the tone generator's own
// exceptions (ERangeError "Bleeper: MSecs < -1") at the first tick they fail.
RenderResult RenderSweep(const SweepParameters& parameters, const RenderEnd& end,
                         unsigned sampleRate, const SampleSink& sink,
                         const Progress& progress = {});

// One turn of the band: from `startPosition` (the slider's position before
// the first tick), `ticks` ticks bring the slider back to it.
struct TurnOfTheBand {
    int32_t startPosition = 0;
    uint64_t ticks = 0;
};

// The turn of a sweep that starts at `startPosition` (in 15000..20000) and
// steps by `step`: the ticks until the slider stands where it started. A
// start the slider never comes back to (between the steps, or above where a
// step down stops at the bottom) gives the turn from where the steps join
// their cycle: 15005 stepping by 10 turns from 15000 in 500 ticks.
TurnOfTheBand TurnOf(int32_t startPosition, int32_t step);

struct LoopResult {
    uint64_t ticks = 0; // all turns' ticks
    uint64_t turns = 0;
    uint64_t frames = 0;
};

// The most turns a loop takes to bring the phase of joined tones back.
constexpr uint64_t kMostLoopTurns = 16;

// The sweep as a loop: `ticks` ticks (0: one turn of the band, TurnOf)
// rendered as the sweep plays them in the middle of a long run, from the
// moment of the first tick to the moment the same tick comes again, with
// tones from silence starting on their ticks. Played over and over, the file
// sounds as the sweep running on: the last tone joins the first as any tone
// joins its follower (phase and level kept), or fades out before it as
// separate tones do. Where joined tones' phase does not come back in one
// turn, the loop holds as many turns as bring it back (at most
// kMostLoopTurns, at most kLongestRender), else RenderError; the PC
// speaker's joined tones never come back and are refused at once.
LoopResult RenderLoop(const SweepParameters& parameters, uint64_t ticks, unsigned sampleRate,
                      const SampleSink& sink, const Progress& progress = {});

// How long the sweep runs before it is stopped (the sound's length without the
// last tone's tail), for a progress bar and the length check.
std::chrono::milliseconds PlannedLength(const SweepParameters& parameters, const RenderEnd& end);

} // namespace ondrava::render
