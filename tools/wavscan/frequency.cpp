// SPDX-License-Identifier: GPL-3.0-or-later
#include "wavscan/frequency.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace ondrava::wavscan {
namespace {

// Average frequency from the first to the last rising zero crossing, the
// crossings placed by linear interpolation between samples.
double zero_crossing_frequency(std::span<const float> x, int sample_rate) {
    double first = -1.0;
    double last = -1.0;
    int cycles = -1;
    for (std::size_t i = 1; i < x.size(); ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double t = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
            if (first < 0.0) first = t;
            last = t;
            ++cycles;
        }
    }
    if (cycles < 1) return 0.0;
    return cycles * sample_rate / (last - first);
}

class WindowedSpectrum {
  public:
    WindowedSpectrum(std::span<const float> x, int sample_rate)
        : rate_(sample_rate), weighted_(x.size()) {
        const double n = static_cast<double>(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
            const double hann =
                0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * (static_cast<double>(i) + 0.5) / n);
            weighted_[i] = hann * x[i];
        }
    }

    // |X(f)|^2 by a Goertzel-style recurrence, which stays accurate for the
    // lengths used here and costs one multiply-add per sample.
    double power(double hz) const {
        const double w = 2.0 * std::numbers::pi * hz / rate_;
        const double coeff = 2.0 * std::cos(w);
        double s1 = 0.0;
        double s2 = 0.0;
        for (const double v : weighted_) {
            const double s0 = v + coeff * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        return s1 * s1 + s2 * s2 - coeff * s1 * s2;
    }

  private:
    int rate_;
    std::vector<double> weighted_;
};

} // namespace

double estimate_frequency(std::span<const float> samples, int sample_rate) {
    if (samples.size() < 8 || sample_rate <= 0) return 0.0;
    const double rough = zero_crossing_frequency(samples, sample_rate);
    if (rough <= 0.0) return 0.0;

    const WindowedSpectrum spectrum(samples, sample_rate);
    const double nyquist = sample_rate / 2.0;
    const double bin = static_cast<double>(sample_rate) / static_cast<double>(samples.size());

    // The zero-crossing value can be off by noise or harmonics; scan a few
    // bins either side at quarter-bin steps for the main lobe.
    const double span = std::max(4.0 * bin, 0.01 * rough);
    const double step = bin / 4.0;
    double best = rough;
    double best_power = -1.0;
    for (double f = std::max(step, rough - span); f <= std::min(nyquist - step, rough + span);
         f += step) {
        const double p = spectrum.power(f);
        if (p > best_power) {
            best_power = p;
            best = f;
        }
    }

    // The main lobe is unimodal: narrow down the peak within one step each side.
    constexpr double kGolden = 0.6180339887498949;
    double lo = best - step;
    double hi = best + step;
    double a = hi - kGolden * (hi - lo);
    double b = lo + kGolden * (hi - lo);
    double pa = spectrum.power(a);
    double pb = spectrum.power(b);
    while (hi - lo > 1e-4) {
        if (pa < pb) {
            lo = a;
            a = b;
            pa = pb;
            b = lo + kGolden * (hi - lo);
            pb = spectrum.power(b);
        } else {
            hi = b;
            b = a;
            pb = pa;
            a = hi - kGolden * (hi - lo);
            pa = spectrum.power(a);
        }
    }
    return (lo + hi) / 2.0;
}

} // namespace ondrava::wavscan
