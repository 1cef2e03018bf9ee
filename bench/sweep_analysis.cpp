// SPDX-License-Identifier: GPL-3.0-or-later
#include "sweep_analysis.h"

#include "recording_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "band_level.h"
#include "join_boundary.h"
#include "wavscan/envelope.h"
#include "wavscan/frequency.h"
#include "wavscan/tone_scan.h"

namespace ondrava::bench {

namespace {

// Measures a recorded tone sweep in two passes. The first splits each stretch of sound into tones
// of the requested duration, measures their pitch and then moves the joins between them to where
// the pitch changes. The second walks the finished tone list in order and gathers gaps, lengths,
// pitch error, leakage, dips and drift, so it depends on ends that no longer move. Times are kept
// in milliseconds and turned into sample positions only where the audio is read. The same tone
// list can also be placed on the wall clock.
constexpr double kPitClockHz = 1193181.0;
constexpr double kAudibleLimitHz = 12000.0;
constexpr size_t kLeakWindow = 2048; // 43 ms at 48 kHz, centred on the edge

// Gives the grid pitch nearest to the measured one, so the error taken from it tells how far a
// tone lies off the grid, not whether the right step was played. On the tens grid 15003 Hz gives
// 15000; on the divisor grid 15000 Hz gives 1193181 / 80, about 14914.8 Hz.
double ExpectedHz(double measured, PitchGrid grid) {
    if (grid == PitchGrid::kPitDivisor) return kPitClockHz / std::round(kPitClockHz / measured);
    return 10.0 * std::round(measured / 10.0);
}

// Both ends are clamped to the recording and a reversed range gives an empty span. The span only
// views the samples, so the audio must outlive it.
std::span<const float> Slice(const wavscan::MonoAudio& audio, double fromSample, double toSample) {
    const auto size = static_cast<double>(audio.samples.size());
    const auto b = static_cast<size_t>(std::clamp(fromSample, 0.0, size));
    const auto e = static_cast<size_t>(std::clamp(toSample, 0.0, size));
    return std::span<const float>(audio.samples).subspan(b, e > b ? e - b : 0);
}

double ToneHz(const wavscan::MonoAudio& audio, double startMs, double endMs) {
    // Keeps the tone's ends, and a neighbour that a rough split let in, out of the estimate. A 200
    // ms tone loses 20 ms at each end, a 40 ms tone the minimum of 5 ms; at 10 ms or less nothing
    // is left to measure.
    const double guard = std::max(5.0, 0.1 * (endMs - startMs));
    const double k = audio.sample_rate / 1000.0;
    return wavscan::estimate_frequency(Slice(audio, (startMs + guard) * k, (endMs - guard) * k),
                                       audio.sample_rate);
}

// Tone level over the largest component below 12 kHz in a window centred on an
// edge; the level is taken where the tone is steady. Infinity when the window
// does not fit in the recording.
double EdgeMarginDb(const wavscan::MonoAudio& audio, double edgeMs, const FoundTone& tone) {
    const double k = audio.sample_rate / 1000.0;
    const double centre = edgeMs * k;
    // Infinity drops out of the caller's running minimum, so a skipped edge cannot worsen the
    // figure.
    if (tone.hz < kAudibleLimitHz) return INFINITY; // the tone itself lies below the limit
    if (centre < kLeakWindow / 2.0 ||
        centre + kLeakWindow / 2.0 > static_cast<double>(audio.samples.size()))
        return INFINITY;
    const double middle = (tone.startMs + tone.endMs) / 2.0 * k;
    const auto steady = Slice(audio, middle - kLeakWindow / 2.0, middle + kLeakWindow / 2.0);
    const auto edge = Slice(audio, centre - kLeakWindow / 2.0, centre + kLeakWindow / 2.0);
    const double level = AmplitudeAt(steady, audio.sample_rate, tone.hz);
    const double leak = MaxAmplitudeBelow(edge, audio.sample_rate, kAudibleLimitHz);
    if (std::getenv("ONDRAVA_BENCH_EDGES"))
        std::fprintf(stderr, "edge %.2f ms: %.1f dB\n", edgeMs, Db(level / leak));
    // The floor keeps the ratio finite when the window holds no leakage at all.
    return Db(level / std::max(leak, 1e-9));
}

// Deepest dip of the 0.5 ms mean-square level within 5 ms of a join, against
// the level in the middle of the tone before it, in dB (0 = no dip).
double DipDb(const std::vector<double>& meanSquare, double rate, double joinMs,
             const FoundTone& before) {
    const double k = rate / 1000.0;
    // Clamping lets a join close to either end of the recording be searched without leaving the
    // array, which must not be empty.
    const auto at = [&](double ms) {
        return static_cast<size_t>(
            std::clamp(ms * k, 0.0, static_cast<double>(meanSquare.size() - 1)));
    };
    const double steady = meanSquare[at((before.startMs + before.endMs) / 2.0)];
    double lowest = steady;
    for (size_t i = at(joinMs - 5.0); i <= at(joinMs + 5.0); ++i)
        lowest = std::min(lowest, meanSquare[i]);
    // Mean squares are powers, hence the factor 10: a drop to a quarter of the steady level gives
    // about -6 dB. The floor keeps the logarithm finite in full silence.
    return steady > 0.0 ? 10.0 * std::log10(std::max(lowest, 1e-20) / steady) : 0.0;
}

} // namespace

// A negative start counts as 0; a start past the end finds nothing.
long FirstSoundFrom(const wavscan::MonoAudio& audio, long from) {
    constexpr float kThreshold = 0.00316f; // -50 dBFS
    for (size_t i = static_cast<size_t>(std::max(0L, from)); i < audio.samples.size(); ++i)
        if (std::abs(audio.samples[i]) > kThreshold) return static_cast<long>(i);
    return -1;
}

SweepFigures AnalyseSweep(const wavscan::MonoAudio& audio, const SweepOptions& options) {
    SweepFigures figures;
    wavscan::ScanOptions scan;
    scan.window_ms = 0.5;
    scan.min_ms = 5.0;
    const auto segments = wavscan::scan_tones(audio, scan);
    const double k = audio.sample_rate / 1000.0;
    const double d = options.durationMs;

    // Each segment of sound holds one tone per duration; inside it the tones meet
    // where the pitch changes.
    for (const auto& segment : segments) {
        // With 200 ms tones, a 610 ms segment gives 3.05 and so three tones. A segment shorter
        // than half a duration rounds to 0 but still counts as one tone.
        const int count =
            std::max(1, static_cast<int>(std::lround((segment.end_ms - segment.start_ms) / d)));
        const size_t first = figures.tones.size();
        for (int j = 0; j < count; ++j) {
            FoundTone tone;
            tone.startMs = j == 0 ? segment.start_ms : segment.start_ms + j * d;
            tone.endMs = j == count - 1 ? segment.end_ms : segment.start_ms + (j + 1) * d;
            tone.joinedToPrevious = j > 0;
            // Measured on the nominal split, because the search for the joins below needs the
            // pitch on both sides.
            tone.hz = ToneHz(audio, tone.startMs, tone.endMs);
            figures.tones.push_back(tone);
        }
        // A tone's length counts where both of its ends are known: a segment
        // edge, or a join whose place the pitch change gave away.
        std::vector<bool> located(figures.tones.size() - first + 1,
                                  true); // [j]: start of tone first + j
        for (size_t i = first + 1; i < figures.tones.size(); ++i) {
            auto& before = figures.tones[i - 1];
            auto& after = figures.tones[i];
            // In samples: 200 ms tones get a guard of 8 ms and a reach of 80 ms, 40 ms tones 8 ms
            // and 18 ms. Staying under half a duration keeps the search off the neighbouring
            // joins.
            const double guard = std::min(8.0, d / 4.0) * k;
            const double reach = std::min(80.0, d / 2.0 - 2.0) * k;
            const auto boundary = JoinBoundary(audio.samples, audio.sample_rate, before.hz,
                                               after.hz, after.startMs * k, guard, reach);
            located[i - first] = boundary.has_value();
            // Both tones get the same instant, so they stay contiguous. Without a boundary the
            // nominal split stands and neither tone's length is counted.
            if (boundary) before.endMs = after.startMs = *boundary / k;
        }
        // Needs the whole segment done, since a tone's end is the start of the next. With three
        // tones and only the second join unlocated, just the first tone is measured.
        for (size_t i = first; i < figures.tones.size(); ++i)
            figures.tones[i].lengthMeasured = located[i - first] && located[i - first + 1];
    }

    const auto meanSquare =
        wavscan::centred_mean_square(audio.samples, static_cast<size_t>(0.5 * k));
    double gapSum = 0.0, lengthSum = 0.0;
    figures.worstEdgeMarginDb = INFINITY;
    figures.worstJoinMarginDb = INFINITY;
    const auto& tones = figures.tones;
    for (size_t i = 0; i < tones.size(); ++i) {
        const auto& tone = tones[i];
        figures.maxPitchErrorHz = std::max(figures.maxPitchErrorHz,
                                           std::abs(tone.hz - ExpectedHz(tone.hz, options.grid)));
        if (tone.lengthMeasured) {
            const double error = std::abs(tone.endMs - tone.startMs - d);
            figures.maxLengthErrorMs = std::max(figures.maxLengthErrorMs, error);
            lengthSum += error;
            ++figures.lengthsMeasured;
        }
        if (i > 0) {
            // A join counts as a gap of 0 and still takes part in the mean: gaps of 0, 6 and 0 ms
            // average 2 ms.
            const double gap =
                tone.joinedToPrevious ? 0.0 : std::max(0.0, tone.startMs - tones[i - 1].endMs);
            figures.maxGapMs = std::max(figures.maxGapMs, gap);
            gapSum += gap;
        }
        if (tone.joinedToPrevious) {
            ++figures.joins;
            figures.worstJoinMarginDb =
                std::min(figures.worstJoinMarginDb, EdgeMarginDb(audio, tone.startMs, tone));
            figures.worstDipDb = std::min(figures.worstDipDb, DipDb(meanSquare, audio.sample_rate,
                                                                    tone.startMs, tones[i - 1]));
        } else {
            figures.worstEdgeMarginDb =
                std::min(figures.worstEdgeMarginDb, EdgeMarginDb(audio, tone.startMs, tone));
        }
        // The end is an outer edge only if no joined tone follows; otherwise that instant is
        // judged as a join, at the next tone's start.
        if (i + 1 == tones.size() || !tones[i + 1].joinedToPrevious)
            figures.worstEdgeMarginDb =
                std::min(figures.worstEdgeMarginDb, EdgeMarginDb(audio, tone.endMs, tone));
        // Ticks fall on a grid of whole intervals from the first tone.
        const double ticks = std::round((tone.startMs - tones[0].startMs) / options.intervalMs);
        // Measured from the nearest tick, so a missing tone does not shift the later ones. With a
        // 250 ms interval, a start 760 ms after the first is 3 ticks and 10 ms late, while one 130
        // ms late reads as -120.
        const double drift = tone.startMs - tones[0].startMs - ticks * options.intervalMs;
        // Overwritten on each pass, so the last tone's signed drift remains.
        figures.driftMs = drift;
        figures.maxDriftMs = std::max(figures.maxDriftMs, std::abs(drift));
    }
    if (tones.size() > 1) figures.meanGapMs = gapSum / static_cast<double>(tones.size() - 1);
    if (figures.lengthsMeasured > 0)
        figures.meanAbsLengthErrorMs = lengthSum / figures.lengthsMeasured;
    // Replaces the infinity that the minimum started from.
    if (figures.joins == 0) figures.worstJoinMarginDb = 0.0;
    return figures;
}

std::optional<std::vector<HeardTone>> SweepTonesHeard(const std::filesystem::path& wav,
                                                      const std::filesystem::path& watchLog,
                                                      const SweepOptions& options) {
    const auto audio = wavscan::read_wav(wav);
    const auto clock = RecordingClock::FromWatchLog(watchLog, audio.sample_rate);
    if (!clock) return std::nullopt;
    std::vector<HeardTone> heard;
    // The loop's reference to the member keeps the whole returned temporary alive until the loop
    // ends.
    for (const auto& tone : AnalyseSweep(audio, options).tones)
        heard.push_back({clock->WallNsOf(tone.startMs * audio.sample_rate / 1000.0), tone.hz});
    return heard;
}

} // namespace ondrava::bench
