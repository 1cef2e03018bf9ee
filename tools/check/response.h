// SPDX-License-Identifier: GPL-3.0-or-later
// The band check's measurement, free of any sound server or toolkit: the
// stimulus it plays (silence, a 1 kHz reference, then one tone per step up the
// band) and the analysis of a recording of it: per step the level relative to
// the reference and the noise floor at that frequency, and a verdict per band.
#pragma once

#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace ondrava::check {

struct CheckPlan {
    unsigned sampleRate = 48000;
    double leadSilenceS = 0.6; // the noise floor is measured in it
    double referenceHz = 1000.0;
    double referenceS = 0.5;
    std::vector<double> stepsHz;
    double stepS = 0.3;
    double gapS = 0.05;
    double tailS = 0.3;
    double amplitude = 0.25; // -12 dBFS: loud enough to measure, gentle on a speaker

    double ReferenceStartS() const { return leadSilenceS; }
    double StepStartS(size_t step) const {
        return leadSilenceS + referenceS + gapS + static_cast<double>(step) * (stepS + gapS);
    }
    double LengthS() const { return StepStartS(stepsHz.size()) + tailS; }
};

// 15000 Hz to 20000 Hz in 500 Hz steps, on to 22000 Hz where the rate leaves
// room below Nyquist for the converters' filters.
CheckPlan MakePlan(unsigned sampleRate);

// Sines with 5 ms raised-cosine fades, silence between them.
std::vector<float> MakeStimulus(const CheckPlan& plan);

// Quieter than this no recording is measured: a sine lower still (digital
// silence, a muted input) reads as "below -120 dBFS", never as a figure.
constexpr double kLowestMeasurableDbfs = -120.0;

// Levels are reported to a tenth of a decibel, and every verdict is taken on
// the figure as printed: a step printed "-6.0" is 6 dB down.
double Tenths(double db);

struct StepLevel {
    double hz = 0.0;
    double levelDb = 0.0; // relative to the recorded 1 kHz reference, in tenths
    double floorDb = 0.0; // what the same measurement finds at that frequency in silence
};

struct Band {
    std::string name;                 // "15–18 kHz"
    double lowHz = 0.0, highHz = 0.0; // its first and last step
    double levelDb = 0.0;             // the median of its steps, in tenths
    double floorDb = 0.0;
    std::string verdict; // "18–20 kHz: 41.0 dB below 1 kHz, about the noise floor: ..."
};

struct Response {
    double referenceDbfs = 0.0; // the reference's recorded level; a full-scale sine reads 0
    // kLowestMeasurableDbfs relative to the reference: a level or floor below
    // it was not measured.
    double lowestDb = 0.0;
    double latencyS = 0.0; // where the stimulus began in the recording
    std::vector<StepLevel> steps;
    std::vector<Band> bands;
    double spreadDb = 0.0;  // largest minus smallest level of the steps 15–20 kHz
    double rollOffHz = 0.0; // first step 6 dB or more below the reference; 0 if none
};

class AnalysisError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// AnalysisError when the recording is too short or the reference is not in it.
Response Analyse(const CheckPlan& plan, std::span<const float> recording);

// A level relative to the reference as printed: "-5.9", or "below -120 dBFS"
// when it lies below what is measured.
std::string LevelText(const Response& response, double db);

// Level in dBFS of the sine at `hz` in the samples (Hann-windowed, single
// frequency): a full-scale sine reads 0; -200 for silence.
double SineLevelDbfs(std::span<const float> samples, double hz, unsigned sampleRate);

} // namespace ondrava::check
