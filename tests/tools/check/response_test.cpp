// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/response.h"

#include "check/plot_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace ondrava::testing {
namespace {

using check::AnalysisError;
using check::CheckPlan;

// The stimulus as a microphone might hear it: late by `delayS`, each step's
// tone scaled by gainDb(hz), in white noise of the given RMS.
std::vector<float> Recording(const CheckPlan& plan, double delayS,
                             std::function<double(double)> gainDb, double noiseRms) {
    const auto stimulus = check::MakeStimulus(plan);
    const auto delay = static_cast<size_t>(delayS * plan.sampleRate);
    std::vector<float> out(delay + stimulus.size() + plan.sampleRate / 2, 0.0f);
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0.0, noiseRms);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<float>(noise(random));
    for (size_t i = 0; i < stimulus.size(); ++i) {
        const double t = static_cast<double>(i) / plan.sampleRate;
        double gain = 1.0;
        for (size_t s = 0; s < plan.stepsHz.size(); ++s)
            if (t >= plan.StepStartS(s) && t < plan.StepStartS(s) + plan.stepS)
                gain = std::pow(10.0, gainDb(plan.stepsHz[s]) / 20.0);
        out[delay + i] += static_cast<float>(gain * stimulus[i]);
    }
    return out;
}

TEST(CheckPlan, StepsUpTo22kHzWhereTheRateAllows) {
    const auto at48 = check::MakePlan(48000);
    ASSERT_EQ(at48.stepsHz.size(), 15u);
    EXPECT_EQ(at48.stepsHz.front(), 15000.0);
    EXPECT_EQ(at48.stepsHz.back(), 22000.0);
    EXPECT_EQ(check::MakePlan(44100).stepsHz.back(), 20000.0);
}

TEST(Analyse, AFlatOutputReadsFlatWhereverTheRecordingStarts) {
    const auto plan = check::MakePlan(48000);
    for (const double delay : {0.0, 0.123, 0.9}) {
        const auto response =
            check::Analyse(plan, Recording(
                                     plan, delay, [](double) { return 0.0; }, 1e-4));
        EXPECT_NEAR(response.latencyS, delay, 0.01);
        EXPECT_NEAR(response.referenceDbfs, -12.04, 0.1); // the stimulus's level
        for (const auto& step : response.steps) {
            EXPECT_NEAR(step.levelDb, 0.0, 0.1) << step.hz;
            // The noise (-80 dBFS in all) as the measurement's one bin sees it.
            EXPECT_NEAR(step.floorDb, -100.0, 15.0) << step.hz;
        }
        EXPECT_LT(response.spreadDb, 0.2);
        EXPECT_EQ(response.rollOffHz, 0.0);
        ASSERT_EQ(response.bands.size(), 3u);
        EXPECT_TRUE(response.bands[1].verdict.starts_with("18–20 kHz: 0.0 dB below 1 kHz, "));
        EXPECT_TRUE(response.bands[1].verdict.ends_with(": carried"));
    }
}

TEST(Analyse, ARollOffIsReportedWhereItIsAndTheLostBandSaysSo) {
    const auto plan = check::MakePlan(48000);
    // A speaker that carries 15–17.5 kHz, falls 12 dB per 500 Hz above, and
    // is gone into the noise from 19 kHz.
    const auto gain = [](double hz) { return hz <= 17500 ? -1.0 : -12.0 * (hz - 17500) / 500; };
    const auto response = check::Analyse(plan, Recording(plan, 0.2, gain, 1e-3));
    for (const auto& step : response.steps)
        if (step.levelDb > step.floorDb + 30) {
            EXPECT_NEAR(step.levelDb, gain(step.hz), 0.3) << step.hz;
        }
    EXPECT_EQ(response.rollOffHz, 18000.0);
    EXPECT_TRUE(response.bands[0].verdict.starts_with("15–18 kHz: 1.0 dB below 1 kHz"));
    EXPECT_TRUE(response.bands[0].verdict.ends_with(": carried"));
    EXPECT_TRUE(response.bands[1].verdict.ends_with(": carried, but weakened"))
        << response.bands[1].verdict;
    EXPECT_TRUE(response.bands[2].verdict.ends_with(
        "about the noise floor: your speaker or microphone does not carry it"))
        << response.bands[2].verdict;
}

// Figures in tenths of a decibel, and every verdict taken on the figure as
// printed: a step 5.96 dB down prints "-6.0" and is where the roll-off is.
TEST(Analyse, TheFigurePrintedAndTheVerdictAgree) {
    const auto plan = check::MakePlan(48000);
    const auto gain = [](double hz) { return hz < 18500 ? 0.0 : hz == 18500 ? -5.96 : -7.0; };
    const auto response = check::Analyse(plan, Recording(plan, 0.1, gain, 1e-4));
    const auto& step = response.steps[7];
    ASSERT_EQ(step.hz, 18500.0);
    EXPECT_EQ(check::LevelText(response, step.levelDb), "-6.0");
    EXPECT_EQ(response.rollOffHz, 18500.0);
    // The band's level is its middle step's, 19000 Hz at -7.0.
    EXPECT_TRUE(response.bands[1].verdict.starts_with("18–20 kHz: 7.0 dB below 1 kHz, "))
        << response.bands[1].verdict;
}

// Digital silence between the tones: the floor lies below what is measured
// and reads as such, never as a figure.
TEST(Analyse, LevelsBelowTheMeasurableFloorPrintAsSuch) {
    const auto plan = check::MakePlan(48000);
    const auto gain = [](double hz) { return hz < 20000 ? 0.0 : -300.0; }; // nothing above 20 kHz
    const auto response = check::Analyse(plan, Recording(plan, 0.1, gain, 0.0));
    EXPECT_NEAR(response.lowestDb, -108.0, 0.1); // -120 dBFS, the reference at -12 dBFS
    for (const auto& step : response.steps) {
        EXPECT_EQ(check::LevelText(response, step.floorDb), "below -120 dBFS") << step.hz;
        if (step.hz > 20000) {
            EXPECT_EQ(check::LevelText(response, step.levelDb), "below -120 dBFS") << step.hz;
        }
    }
    ASSERT_EQ(response.bands.size(), 3u);
    EXPECT_EQ(response.bands[0].verdict,
              "15–18 kHz: 0.0 dB below 1 kHz, the noise floor below -120 dBFS: carried");
    EXPECT_EQ(response.bands[2].verdict, "20–22 kHz: below -120 dBFS, nothing measured: your "
                                         "speaker or microphone does not carry it");
}

TEST(PlotLayout, MarksTheBandsTheLinesAndWhatLiesBelowTheScale) {
    check::Response response;
    response.lowestDb = -108.0;
    // 15000..20000 Hz: level 0 dB falling to nothing measurable at 20000 Hz;
    // the floor on the scale except at 16000 and 16500 Hz.
    for (double hz = 15000; hz <= 20000; hz += 500) {
        const double level = hz < 20000 ? -(hz - 15000) / 50 : -150.0;
        const double floor = hz == 16000 || hz == 16500 ? -130.0 : -90.0;
        response.steps.push_back({hz, level, floor});
    }
    response.bands = {{"15–18 kHz", 15000, 17500, 0, 0, ""}, {"18–20 kHz", 18000, 20000, 0, 0, ""}};
    const auto layout = check::LayOutPlot(response);

    EXPECT_EQ(layout.lowDb, -100.0); // the lowest measured level, -90 dB, less 5, in steps of 20
    ASSERT_EQ(layout.levels.size(), 11u);
    EXPECT_FALSE(layout.levels[9].belowScale);
    EXPECT_EQ(layout.levels[9].db, -90.0);
    EXPECT_TRUE(layout.levels[10].belowScale); // at the scale's edge, marked
    EXPECT_EQ(layout.levels[10].db, layout.lowDb);

    ASSERT_EQ(layout.floorRuns.size(), 2u); // broken where it leaves the scale
    EXPECT_EQ(layout.floorRuns[0].size(), 2u);
    EXPECT_EQ(layout.floorRuns[1].size(), 7u);
    EXPECT_TRUE(layout.floorBelowScale);

    ASSERT_EQ(layout.bands.size(), 2u);
    EXPECT_EQ(layout.bands[0].name, "15–18 kHz");
    EXPECT_EQ(layout.bands[0].lowHz, 14750.0);
    EXPECT_EQ(layout.bands[0].highHz, 17750.0);
    EXPECT_EQ(layout.bands[1].lowHz, 17750.0);
    ASSERT_EQ(layout.lines.size(), 2u);
    EXPECT_EQ(layout.lines[1].db, -6.0);
    EXPECT_EQ(layout.lines[1].label, "-6 dB: roll-off");
}

TEST(Analyse, NoReferenceNoMeasurement) {
    const auto plan = check::MakePlan(48000);
    std::vector<float> noise(8 * plan.sampleRate);
    std::mt19937 random(3);
    std::normal_distribution<double> hiss(0.0, 0.01);
    for (float& sample : noise)
        sample = static_cast<float>(hiss(random));
    EXPECT_THROW(check::Analyse(plan, noise), AnalysisError);
    EXPECT_THROW(check::Analyse(plan, std::vector<float>(100, 0.0f)), AnalysisError);
}

} // namespace
} // namespace ondrava::testing
