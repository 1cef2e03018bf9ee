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
// never ticks; a render beyond kLongestRender), and the tone generator's own
// exceptions (ERangeError "Bleeper: MSecs < -1") at the first tick they fail.
RenderResult RenderSweep(const SweepParameters& parameters, const RenderEnd& end,
                         unsigned sampleRate, const SampleSink& sink,
                         const Progress& progress = {});

// How long the sweep runs before it is stopped (the sound's length without the
// last tone's tail), for a progress bar and the length check.
std::chrono::milliseconds PlannedLength(const SweepParameters& parameters, const RenderEnd& end);

} // namespace ondrava::render
