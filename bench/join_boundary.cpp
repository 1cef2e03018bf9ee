// SPDX-License-Identifier: GPL-3.0-or-later
#include "join_boundary.h"

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace ondrava::bench {

namespace {

constexpr size_t kBlock = 192; // 4 ms at 48 kHz: short against the tones, long against the carrier
constexpr size_t kHop = 96;

struct Line {
    double intercept = 0.0;
    double slope = 0.0;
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

    std::vector<double> tBefore, pBefore, tAfter, pAfter;
    const double first = std::max(0.0, around - reach);
    const double last = std::min(static_cast<double>(x.size() - kBlock), around + reach);
    for (double begin = first; begin <= last; begin += kHop) {
        const auto b = static_cast<size_t>(begin);
        const double centre = static_cast<double>(b) + kBlock / 2.0;
        if (std::abs(centre - around) < guard + kBlock / 2.0) continue;
        std::complex<double> sum = 0.0;
        for (size_t i = 0; i < kBlock; ++i) {
            const double n = static_cast<double>(b + i);
            sum += window[i] * static_cast<double>(x[b + i]) * std::polar(1.0, -omega * n);
        }
        if (std::abs(sum) < 1e-6) continue; // silence: no phase
        (centre < around ? tBefore : tAfter).push_back(centre);
        (centre < around ? pBefore : pAfter).push_back(std::arg(sum));
    }
    const auto before = FitPhase(tBefore, pBefore);
    const auto after = FitPhase(tAfter, pAfter);
    if (!before || !after || before->slope == after->slope) return std::nullopt;
    // The after line is known up to whole turns; take the crossing nearest the guess.
    const double period = 2.0 * std::numbers::pi / std::abs(before->slope - after->slope);
    const double crossing = (after->intercept - before->intercept) / (before->slope - after->slope);
    return crossing + period * std::round((around - crossing) / period);
}

} // namespace ondrava::bench
