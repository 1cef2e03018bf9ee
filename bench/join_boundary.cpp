// SPDX-License-Identifier: GPL-3.0-or-later
#include "join_boundary.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace ondrava::bench {

namespace {

constexpr size_t kBlock = 192; // 4 ms at 48 kHz: short against the tones, long against the carrier
constexpr size_t kHop = 96;
// A side's phase may stray this far (rad) from its line. Further, samples were
// skipped or repeated there (a phase jump), and a line through the jump would
// move the crossing: at a 10 Hz step, 0.05 rad is 0.8 ms.
constexpr double kMaxStrayRad = 0.05;

struct Line {
    double intercept = 0.0;
    double slope = 0.0;
    double stray = 0.0; // the largest distance of a point from the line, rad
};

// Least-squares line through (t, phase) points whose phase is unwrapped in order.
std::optional<Line> FitPhase(const std::vector<double>& t, std::vector<double> phase) {
    if (t.size() < 4) return std::nullopt;
    for (size_t i = 1; i < phase.size(); ++i)
        phase[i] = phase[i - 1] + std::remainder(phase[i] - phase[i - 1], 2.0 * std::numbers::pi);
    double st = 0, sp = 0, stt = 0, stp = 0;
    const double n = static_cast<double>(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        st += t[i];
        sp += phase[i];
        stt += t[i] * t[i];
        stp += t[i] * phase[i];
    }
    const double denominator = n * stt - st * st;
    if (denominator == 0.0) return std::nullopt;
    Line line;
    line.slope = (n * stp - st * sp) / denominator;
    line.intercept = (sp - line.slope * st) / n;
    for (size_t i = 0; i < t.size(); ++i)
        line.stray = std::max(line.stray, std::abs(phase[i] - line.intercept - line.slope * t[i]));
    return line;
}

} // namespace

std::optional<double> JoinBoundary(std::span<const float> x, double rate, double fromHz,
                                   double toHz, double around, double guard, double reach) {
    const double shift = toHz - fromHz;
    if (std::abs(shift) < 1.0 || std::abs(shift) > 200.0) return std::nullopt;
    const double omega = 2.0 * std::numbers::pi * fromHz / rate;
    std::vector<double> window(kBlock);
    for (size_t i = 0; i < kBlock; ++i)
        window[i] =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / kBlock);

    // The carrier's phase against fromHz in each block within reach of `middle`.
    std::vector<double> centres, phases;
    const auto blocks = [&](double middle) {
        centres.clear();
        phases.clear();
        const double first = std::max(0.0, middle - reach);
        const double last = std::min(static_cast<double>(x.size() - kBlock), middle + reach);
        for (double begin = first; begin <= last; begin += kHop) {
            const auto b = static_cast<size_t>(begin);
            std::complex<double> sum = 0.0;
            for (size_t i = 0; i < kBlock; ++i) {
                const double n = static_cast<double>(b + i);
                sum += window[i] * static_cast<double>(x[b + i]) * std::polar(1.0, -omega * n);
            }
            if (std::abs(sum) < 1e-6) continue; // silence: no phase
            centres.push_back(static_cast<double>(b) + kBlock / 2.0);
            phases.push_back(std::arg(sum));
        }
    };
    blocks(around);
    if (centres.size() < 8) return std::nullopt;

    // Where the change lies, to a hop: the phase stands still from block to
    // block before it and advances by `step` after it. The split that the
    // fewest hops contradict wins: the change is found where it is, also when
    // samples a server skipped or repeated have moved it from the guess, and a
    // lone jump does not sway it.
    const double step = 2.0 * std::numbers::pi * shift * kHop / rate;
    std::vector<int> afterLike(centres.size() - 1);
    for (size_t i = 0; i + 1 < centres.size(); ++i) {
        const double d = std::remainder(phases[i + 1] - phases[i], 2.0 * std::numbers::pi);
        afterLike[i] = std::abs(d - step) < std::abs(d) ? 1 : 0;
    }
    // Split s: hops before s stand still, hops from s on advance; the change
    // then lies within a hop of block s's centre.
    size_t split = 0;
    int contradicting = 0;
    for (const int a : afterLike)
        contradicting += 1 - a; // split 0: every hop should advance
    int fewest = contradicting;
    for (size_t i = 0; i < afterLike.size(); ++i) {
        contradicting += afterLike[i] ? 1 : -1;
        if (contradicting < fewest) {
            fewest = contradicting;
            split = i + 1;
        }
    }
    const double change = centres[split];
    blocks(change); // the lines are fitted around the change itself

    // Lines fitted on either side of the change beyond the guard; the reach
    // shrinks until neither side strays, leaving out a phase jump that lies
    // further from the change than that.
    const double minReach = guard + kBlock / 2.0 + 8.0 * kHop;
    for (double r = reach; r >= minReach; r *= 0.75) {
        std::vector<double> tBefore, pBefore, tAfter, pAfter;
        for (size_t i = 0; i < centres.size(); ++i) {
            const double distance = std::abs(centres[i] - change);
            if (distance < guard + kBlock / 2.0 || distance > r) continue;
            (centres[i] < change ? tBefore : tAfter).push_back(centres[i]);
            (centres[i] < change ? pBefore : pAfter).push_back(phases[i]);
        }
        const auto before = FitPhase(tBefore, pBefore);
        const auto after = FitPhase(tAfter, pAfter);
        if (!before || !after || before->slope == after->slope) return std::nullopt;
        if (before->stray > kMaxStrayRad || after->stray > kMaxStrayRad) continue;
        // The after line is known up to whole turns; take the crossing nearest the change.
        const double period = 2.0 * std::numbers::pi / std::abs(before->slope - after->slope);
        const double crossing =
            (after->intercept - before->intercept) / (before->slope - after->slope);
        return crossing + period * std::round((change - crossing) / period);
    }
    return std::nullopt;
}

} // namespace ondrava::bench
