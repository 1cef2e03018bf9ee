// SPDX-License-Identifier: GPL-3.0-or-later
// Figures of a recorded sweep: the tones found in it, the silence between
// them, their length, pitch, edge leakage and timing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "wavscan/wav_file.h"

namespace ondrava::bench {

enum class PitchGrid {
    kTensOfHertz, // tones asked for in whole tens of hertz (the tone service, the peer)
    kPitDivisor,  // the PC speaker: 1193181 / divisor
};

struct SweepOptions {
    double durationMs = 200.0;
    double intervalMs = 200.0;
    PitchGrid grid = PitchGrid::kTensOfHertz;
};

struct FoundTone {
    double startMs = 0.0;
    double endMs = 0.0;
    double hz = 0.0;
    bool joinedToPrevious = false; // no silence between it and the tone before
    bool lengthMeasured = false;   // both ends located (a join between equal pitches is not)
};

struct SweepFigures {
    std::vector<FoundTone> tones;
    int joins = 0;
    double maxGapMs = 0.0; // silence between consecutive tones; 0 when all join
    double meanGapMs = 0.0;
    double maxLengthErrorMs = 0.0; // |length - duration|, over the tones with both ends located
    double meanAbsLengthErrorMs = 0.0;
    int lengthsMeasured = 0;
    double maxPitchErrorHz = 0.0;
    double worstEdgeMarginDb = 0.0; // tone level over the largest component below 12 kHz
    double worstJoinMarginDb = 0.0; // the same across the joins (0 when there are none)
    double worstDipDb = 0.0;        // deepest level dip at a join
    double driftMs = 0.0;           // last tone start against the first plus whole intervals
    double maxDriftMs = 0.0;
};

SweepFigures AnalyseSweep(const wavscan::MonoAudio& audio, const SweepOptions& options);

// The tones of a recorded sweep placed on the wall clock by the recording's
// watch log (see RecordingClock): when each was heard (a joined tone where
// the pitch changes) and its pitch. Nullopt when the log holds too few points.
struct HeardTone {
    int64_t wallNs = 0;
    double hz = 0.0;
};
std::optional<std::vector<HeardTone>> SweepTonesHeard(const std::filesystem::path& wav,
                                                      const std::filesystem::path& watchLog,
                                                      const SweepOptions& options);

// Sample index of the first sample at or after `from` whose magnitude exceeds
// -50 dBFS; -1 when there is none.
long FirstSoundFrom(const wavscan::MonoAudio& audio, long from);

} // namespace ondrava::bench
