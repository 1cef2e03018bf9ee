// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/response.h"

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
        EXPECT_TRUE(response.bands[1].verdict.starts_with("18–20 kHz: 0 dB below 1 kHz, "));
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
    EXPECT_TRUE(response.bands[0].verdict.starts_with("15–18 kHz: 1 dB below 1 kHz"));
    EXPECT_TRUE(response.bands[0].verdict.ends_with(": carried"));
    EXPECT_TRUE(response.bands[1].verdict.ends_with(": carried, but weakened"))
        << response.bands[1].verdict;
    EXPECT_TRUE(response.bands[2].verdict.ends_with(
        "about the noise floor: your speaker or microphone does not carry it"))
        << response.bands[2].verdict;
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
