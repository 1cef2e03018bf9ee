// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/response.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

namespace ondrava::check {

namespace {

constexpr double kFadeS = 0.005;
// How far a level must stand above the floor to count as heard.
constexpr double kHeardAboveFloorDb = 10.0;
constexpr double kRollOffDb = 6.0;
// Further down than this a tone is too faint to matter, however clean the silence.
constexpr double kFaintDb = 40.0;
// The part of a tone measured: its middle, clear of the fades and of an
// alignment off by a hop.
constexpr double kMarginS = 0.05;
constexpr double kHopS = 0.005;

size_t Samples(double seconds, unsigned rate) {
    return static_cast<size_t>(std::llround(std::max(0.0, seconds) * rate));
}

void AddTone(std::vector<float>& out, double startS, double lengthS, double hz,
             const CheckPlan& plan) {
    const size_t start = Samples(startS, plan.sampleRate);
    const size_t length = Samples(lengthS, plan.sampleRate);
    const size_t fade = Samples(kFadeS, plan.sampleRate);
    for (size_t i = 0; i < length && start + i < out.size(); ++i) {
        const size_t edge = std::min(i, length - 1 - i);
        const double gain =
            edge >= fade
                ? 1.0
                : 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(edge) / fade);
        const double phase = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / plan.sampleRate;
        out[start + i] = static_cast<float>(plan.amplitude * gain * std::sin(phase));
    }
}

std::span<const float> Window(std::span<const float> recording, double startS, double lengthS,
                              unsigned rate) {
    const size_t start = std::min(Samples(startS, rate), recording.size());
    const size_t length = std::min(Samples(lengthS, rate), recording.size() - start);
    return recording.subspan(start, length);
}

// A difference in decibels as printed, without its sign: "5.9".
std::string Decibels(double db) {
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", std::abs(Tenths(db)));
    return text;
}

std::string BelowTheLowest() {
    char text[32];
    std::snprintf(text, sizeof text, "below %.0f dBFS", kLowestMeasurableDbfs);
    return text;
}

// Every comparison is made on the figures in tenths, as printed.
std::string Verdict(const Band& band, double lowest) {
    const double level = band.levelDb;
    if (level < lowest)
        return band.name + ": " + BelowTheLowest() +
               ", nothing measured: your speaker or microphone does not carry it";
    const std::string relative =
        level > 0.0 ? Decibels(level) + " dB above 1 kHz" : Decibels(level) + " dB below 1 kHz";
    std::string aboveFloor;
    if (band.floorDb < lowest) {
        aboveFloor = "the noise floor " + BelowTheLowest();
    } else {
        if (Tenths(level - band.floorDb) < kHeardAboveFloorDb)
            return band.name + ": " + relative +
                   ", about the noise floor: your speaker or microphone does not carry it";
        aboveFloor = Decibels(level - band.floorDb) + " dB above the noise floor";
    }
    if (level > -kRollOffDb) return band.name + ": " + relative + ", " + aboveFloor + ": carried";
    if (level > -kFaintDb)
        return band.name + ": " + relative + ", " + aboveFloor + ": carried, but weakened";
    return band.name + ": " + relative + ", " + aboveFloor +
           ": too faint to count, your speaker or microphone hardly carries it";
}

// Mean of levels in dB, taken over their powers.
double PowerMeanDb(const std::vector<double>& levels) {
    double sum = 0.0;
    for (const double db : levels)
        sum += std::pow(10.0, db / 10.0);
    return 10.0 * std::log10(sum / static_cast<double>(levels.size()));
}

// A band's level: its middle step's, so one step at its edge does not speak for it.
double MedianDb(std::vector<double> levels) {
    std::sort(levels.begin(), levels.end());
    const size_t middle = levels.size() / 2;
    return levels.size() % 2 == 1 ? levels[middle] : 0.5 * (levels[middle - 1] + levels[middle]);
}

// The noise's level as the tone's measurement of `length` samples would see
// it: the power mean over several stretches of the silence and over the bins
// around the frequency, since one bin of noise scatters by ten decibels and more.
double NoiseFloorDbfs(std::span<const float> silence, size_t length, double hz, unsigned rate) {
    length = std::min(length, silence.size());
    const size_t stride = std::max<size_t>(1, length / 4);
    std::vector<double> levels;
    for (size_t at = 0; at + length <= silence.size(); at += stride)
        for (int k = -4; k <= 4; ++k)
            levels.push_back(SineLevelDbfs(silence.subspan(at, length), hz + 20.0 * k, rate));
    return PowerMeanDb(levels);
}

} // namespace

double Tenths(double db) {
    return std::round(db * 10.0) / 10.0;
}

std::string LevelText(const Response& response, double db) {
    if (db < response.lowestDb) return BelowTheLowest();
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", Tenths(db) == 0.0 ? 0.0 : Tenths(db));
    return text;
}

CheckPlan MakePlan(unsigned sampleRate) {
    CheckPlan plan;
    plan.sampleRate = sampleRate;
    // The converters' anti-alias filters start to fall at about 0.45 of the rate.
    const double highest = std::min(22000.0, 0.46 * sampleRate);
    for (double hz = 15000.0; hz <= highest + 0.5; hz += 500.0)
        plan.stepsHz.push_back(hz);
    return plan;
}

std::vector<float> MakeStimulus(const CheckPlan& plan) {
    std::vector<float> out(Samples(plan.LengthS(), plan.sampleRate), 0.0f);
    AddTone(out, plan.ReferenceStartS(), plan.referenceS, plan.referenceHz, plan);
    for (size_t i = 0; i < plan.stepsHz.size(); ++i)
        AddTone(out, plan.StepStartS(i), plan.stepS, plan.stepsHz[i], plan);
    return out;
}

double SineLevelDbfs(std::span<const float> samples, double hz, unsigned sampleRate) {
    if (samples.size() < 2) return -200.0;
    // One DFT bin at exactly hz, Hann-windowed: the window's sum scales it to
    // the sine's amplitude.
    const double n = static_cast<double>(samples.size());
    const double omega = 2.0 * std::numbers::pi * hz / sampleRate;
    double re = 0.0, im = 0.0, weights = 0.0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double w =
            0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / (n - 1));
        re += w * samples[i] * std::cos(omega * static_cast<double>(i));
        im -= w * samples[i] * std::sin(omega * static_cast<double>(i));
        weights += w;
    }
    const double amplitude = 2.0 * std::hypot(re, im) / weights;
    return amplitude > 1e-10 ? 20.0 * std::log10(amplitude) : -200.0;
}

Response Analyse(const CheckPlan& plan, std::span<const float> recording) {
    const unsigned rate = plan.sampleRate;
    // The recording starts some unknown time before the stimulus reached it:
    // find the reference's onset where its 1 kHz level first comes within
    // 6 dB of its peak.
    const size_t hop = Samples(kHopS, rate);
    const size_t probe = Samples(0.01, rate);
    std::vector<double> levels;
    for (size_t at = 0; at + probe <= recording.size(); at += hop)
        levels.push_back(SineLevelDbfs(recording.subspan(at, probe), plan.referenceHz, rate));
    if (levels.empty()) throw AnalysisError("the recording is too short");
    const double peak = *std::max_element(levels.begin(), levels.end());
    const auto onset =
        std::find_if(levels.begin(), levels.end(), [&](double db) { return db >= peak - 6.0; });
    // The probe window reaches the threshold when it half covers the onset.
    const double onsetS = static_cast<double>(onset - levels.begin()) * kHopS + 0.005;

    Response response;
    response.latencyS = onsetS - plan.ReferenceStartS();
    if (response.latencyS < -kMarginS ||
        onsetS - plan.ReferenceStartS() + plan.LengthS() - plan.tailS >
            static_cast<double>(recording.size()) / rate)
        throw AnalysisError("the 1 kHz reference is not where it should be in the recording: "
                            "nothing, or something else, was recorded");
    const auto at = [&](double planS) { return planS + response.latencyS; };
    const double quietStart = at(plan.ReferenceStartS()) - kMarginS - 0.4;
    const auto quiet = Window(recording, quietStart, 0.4, rate);

    response.referenceDbfs = SineLevelDbfs(Window(recording, at(plan.ReferenceStartS()) + kMarginS,
                                                  plan.referenceS - 2 * kMarginS, rate),
                                           plan.referenceHz, rate);
    const double referenceFloor = SineLevelDbfs(quiet, plan.referenceHz, rate);
    if (response.referenceDbfs - referenceFloor < 20.0)
        throw AnalysisError("the 1 kHz reference was not heard clearly (" +
                            Decibels(response.referenceDbfs - referenceFloor) +
                            " dB above the noise): is the microphone on, near the speaker, and "
                            "is the volume up?");

    response.lowestDb = kLowestMeasurableDbfs - response.referenceDbfs;
    for (size_t i = 0; i < plan.stepsHz.size(); ++i) {
        const double hz = plan.stepsHz[i];
        const auto tone =
            Window(recording, at(plan.StepStartS(i)) + kMarginS, plan.stepS - 2 * kMarginS, rate);
        response.steps.push_back(
            {hz, Tenths(SineLevelDbfs(tone, hz, rate) - response.referenceDbfs),
             Tenths(NoiseFloorDbfs(quiet, tone.size(), hz, rate) - response.referenceDbfs)});
    }

    struct Range {
        const char* name;
        double low, high;
    };
    for (const Range range : {Range{"15–18 kHz", 15000, 17999}, Range{"18–20 kHz", 18000, 20000},
                              Range{"20–22 kHz", 20001, 22000}}) {
        std::vector<double> level, floor, hz;
        for (const StepLevel& step : response.steps)
            if (step.hz >= range.low && step.hz <= range.high) {
                level.push_back(step.levelDb);
                floor.push_back(step.floorDb);
                hz.push_back(step.hz);
            }
        if (level.empty()) continue;
        Band band{
            range.name, hz.front(), hz.back(), Tenths(MedianDb(level)), Tenths(MedianDb(floor)),
            ""};
        band.verdict = Verdict(band, response.lowestDb);
        response.bands.push_back(band);
    }

    double lowest = 0.0, highest = -1e9;
    bool any = false;
    for (const StepLevel& step : response.steps) {
        if (response.rollOffHz == 0.0 && step.levelDb <= -kRollOffDb) response.rollOffHz = step.hz;
        if (step.hz > 20000) continue;
        lowest = any ? std::min(lowest, step.levelDb) : step.levelDb;
        highest = std::max(highest, step.levelDb);
        any = true;
    }
    response.spreadDb = any ? Tenths(highest - lowest) : 0.0;
    return response;
}

} // namespace ondrava::check
