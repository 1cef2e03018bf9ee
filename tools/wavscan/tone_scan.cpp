// SPDX-License-Identifier: GPL-3.0-or-later
#include "wavscan/tone_scan.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <span>

#include "wavscan/envelope.h"
#include "wavscan/frequency.h"

namespace ondrava::wavscan {
namespace {

// Finds tones in a mono signal by thresholding a smoothed power envelope, and separately finds the
// first loud sample. scan_tones cuts the envelope into runs with two thresholds, moves the edges
// of each run to its half-power crossings, then measures frequency and level on the samples inside
// them. Runs and refined edges share the sample index scale, and edges become milliseconds only on
// output. Envelope values are powers, so their decibels are divided by 10, while single samples
// are amplitudes and need 20.
double db_to_power(double db) {
    return std::pow(10.0, db / 10.0);
}
double db_to_amplitude(double db) {
    return std::pow(10.0, db / 20.0);
}

// Sample index range [begin, end) where the envelope stays above the
// thresholds.
struct Run {
    std::size_t begin;
    std::size_t end;
};

std::vector<Run> find_runs(const std::vector<double>& ms, double on, double off) {
    std::vector<Run> runs;
    bool inside = false;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < ms.size(); ++i) {
        // Two thresholds keep ripple from splitting a tone: with on = 0.01 and off = 0.0025, a dip
        // to 0.005 stays inside the run.
        if (!inside && ms[i] >= on) {
            inside = true;
            begin = i;
        } else if (inside && ms[i] < off) {
            inside = false;
            runs.push_back({begin, i});
        }
    }
    // A run still open here ends at ms.size(), which falling_edge takes as a tone cut off by the
    // end of the recording.
    if (inside) runs.push_back({begin, ms.size()});
    return runs;
}

// Typical envelope value of the run's middle half; robust to the ramps.
double steady_power(const std::vector<double>& ms, const Run& run) {
    const std::size_t len = run.end - run.begin;
    // Cuts a quarter of the length from each end, so [100, 200) leaves [125, 175). The division
    // rounds down, so runs of one to three samples are kept whole.
    std::vector<double> middle(ms.begin() + static_cast<std::ptrdiff_t>(run.begin + len / 4),
                               ms.begin() + static_cast<std::ptrdiff_t>(run.end - len / 4));
    if (middle.empty()) return ms[run.begin];
    auto mid = middle.begin() + static_cast<std::ptrdiff_t>(middle.size() / 2);
    // The median needs only a partial sort. It reorders the values, hence the copy; for an even
    // count the upper of the two middle values is taken.
    std::nth_element(middle.begin(), mid, middle.end());
    return *mid;
}

// Fractional sample position where the envelope crosses `level` between
// samples i-1 and i.
double crossing(const std::vector<double>& ms, std::size_t i, double level) {
    const double a = ms[i - 1];
    const double b = ms[i];
    if (a == b) return static_cast<double>(i);
    // With i = 10, a = 0.2, b = 0.6 and level = 0.5 this gives 9 + 0.3 / 0.4 = 9.75. The caller
    // must pass i >= 1.
    return static_cast<double>(i - 1) + (level - a) / (b - a);
}

double rising_edge(const std::vector<double>& ms, const Run& run, double half) {
    // There is no earlier sample to interpolate from, so the tone counts as sounding from the
    // start.
    if (run.begin == 0) return 0.0;
    std::size_t i = run.begin;
    while (i + 1 < run.end && ms[i] < half)
        ++i; // onset threshold is usually below half power
    // Stopping at 1 keeps ms[i - 1] valid here and in crossing.
    while (i > 1 && ms[i - 1] >= half)
        --i; // ...but for a quieter tone it may be above
    return crossing(ms, i, half);
}

double falling_edge(const std::vector<double>& ms, const Run& run, double half) {
    if (run.end == ms.size()) return static_cast<double>(ms.size());
    std::size_t i = run.end; // first sample below the end threshold
    // Mirrors rising_edge: step back over the tail already below half power, or forward if the end
    // threshold lies above half power.
    while (i > run.begin + 1 && ms[i - 1] < half)
        --i;
    while (i + 1 < ms.size() && ms[i] >= half)
        ++i;
    return crossing(ms, i, half);
}

// The part of the tone away from the edges, at most one second long, over
// which frequency and level are measured.
std::span<const float> steady_part(const std::vector<float>& x, double start, double end,
                                   std::size_t window, int rate) {
    const double len = end - start;
    // With a window of 48 and a tone of 4800 samples, the trim is max(96, 480) = 480 at each end,
    // leaving 3840.
    const double trim = std::max(2.0 * static_cast<double>(window), 0.1 * len);
    double lo = start + trim;
    double hi = end - trim;
    if (hi - lo < 8.0) { // too short to trim: use what there is
        lo = start;
        hi = end;
    }
    const double longest = rate;
    if (hi - lo > longest) {
        const double centre = (lo + hi) / 2.0;
        lo = centre - longest / 2.0;
        hi = centre + longest / 2.0;
    }
    const auto b = static_cast<std::size_t>(std::max(0.0, std::ceil(lo)));
    const auto e = std::min(x.size(), static_cast<std::size_t>(std::max(0.0, std::floor(hi))));
    if (e <= b) return {};
    return std::span<const float>(x).subspan(b, e - b);
}

double rms_dbfs(std::span<const float> x) {
    if (x.empty()) return -INFINITY;
    double sum = 0.0;
    for (const float v : x)
        sum += static_cast<double>(v) * v;
    const double rms = std::sqrt(sum / static_cast<double>(x.size()));
    // The factor makes a sine read as its peak: peak 0.5 has an RMS of 0.354, which gives about
    // -6.02 dBFS.
    return 20.0 * std::log10(rms * std::numbers::sqrt2);
}

std::size_t window_samples(const MonoAudio& audio, const ScanOptions& options) {
    return std::max<std::size_t>(
        1, static_cast<std::size_t>(std::lround(options.window_ms * audio.sample_rate / 1000.0)));
}

} // namespace

std::vector<Tone> scan_tones(const MonoAudio& audio, const ScanOptions& options) {
    std::vector<Tone> tones;
    if (audio.samples.empty() || audio.sample_rate <= 0) return tones;
    const std::size_t window = window_samples(audio, options);
    const std::vector<double> ms = centred_mean_square(audio.samples, window);

    const double loudest = *std::max_element(ms.begin(), ms.end());
    // The floor is given for a sine's level; its mean square is half the peak².
    const double floor = db_to_power(options.floor_dbfs) / 2.0;
    // A loudest value of 0.5 with the default -20 dB gives on = 0.005; 6 dB of hysteresis then
    // puts off near 0.00126.
    const double on = std::max(loudest * db_to_power(options.threshold_db), floor);
    const double off = on * db_to_power(-options.hysteresis_db);
    if (loudest < on) return tones;

    const double ms_per_sample = 1000.0 / audio.sample_rate;
    for (const Run& run : find_runs(ms, on, off)) {
        const double half = steady_power(ms, run) / 2.0;
        const double start = rising_edge(ms, run, half);
        const double end = falling_edge(ms, run, half);
        // Length is tested on the refined edges, not on the raw run.
        if (end <= start || (end - start) * ms_per_sample < options.min_ms) continue;
        const auto steady = steady_part(audio.samples, start, end, window, audio.sample_rate);
        tones.push_back(Tone{start * ms_per_sample, end * ms_per_sample,
                             estimate_frequency(steady, audio.sample_rate), rms_dbfs(steady)});
    }
    return tones;
}

std::optional<double> first_onset_ms(const MonoAudio& audio, const ScanOptions& options) {
    float peak = 0.0f;
    for (const float v : audio.samples)
        peak = std::max(peak, std::abs(v));
    // Works on raw sample peaks instead of the envelope, so the onset is not shifted by the
    // window; a peak of 0.5 at -20 dB gives 0.05.
    const double threshold =
        std::max(peak * db_to_amplitude(options.threshold_db), db_to_amplitude(options.floor_dbfs));
    if (peak == 0.0f || peak < threshold) return std::nullopt;
    for (std::size_t i = 0; i < audio.samples.size(); ++i) {
        if (std::abs(audio.samples[i]) >= threshold)
            return static_cast<double>(i) * 1000.0 / audio.sample_rate;
    }
    return std::nullopt;
}

} // namespace ondrava::wavscan
