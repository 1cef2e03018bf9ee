// SPDX-License-Identifier: GPL-3.0-or-later
#include "check/plot_layout.h"

#include <algorithm>
#include <cmath>

namespace ondrava::check {

namespace {

// The scale reaches down to the lowest level measured, and never below this.
constexpr double kScaleBottomDb = -120.0;
constexpr double kHalfStepHz = 250.0;

} // namespace

PlotLayout LayOutPlot(const Response& response) {
    PlotLayout layout;
    if (response.steps.empty()) return layout;
    // Only what was measured sets the scale: a level below the measurable
    // floor stretches it no further than the floor does.
    double lowestDb = -60.0;
    for (const StepLevel& step : response.steps)
        for (const double db : {step.levelDb, step.floorDb})
            if (db >= response.lowestDb) lowestDb = std::min(lowestDb, db);
    lowestDb = std::max(kScaleBottomDb, lowestDb - 5.0);
    layout.dbStep = lowestDb < -70.0 ? 20.0 : 10.0;
    layout.lowDb = std::floor(lowestDb / layout.dbStep) * layout.dbStep;
    layout.highDb = 10.0;
    layout.lowHz = response.steps.front().hz - 2 * kHalfStepHz;
    layout.highHz = std::max(20500.0, response.steps.back().hz + 2 * kHalfStepHz);

    const auto onScale = [&](double db) { return db >= layout.lowDb && db >= response.lowestDb; };
    std::vector<PlotPoint> run;
    for (const StepLevel& step : response.steps) {
        const bool below = !onScale(step.levelDb);
        layout.levels.push_back(
            {step.hz, below ? layout.lowDb : std::min(step.levelDb, layout.highDb), below});
        if (onScale(step.floorDb)) {
            run.push_back({step.hz, std::min(step.floorDb, layout.highDb), false});
        } else {
            layout.floorBelowScale = true;
            if (!run.empty()) layout.floorRuns.push_back(std::move(run));
            run.clear();
        }
    }
    if (!run.empty()) layout.floorRuns.push_back(std::move(run));

    for (const Band& band : response.bands)
        layout.bands.push_back({band.name, band.lowHz - kHalfStepHz, band.highHz + kHalfStepHz});
    layout.lines = {{0.0, "1 kHz reference"}, {-6.0, "-6 dB: roll-off"}};
    return layout;
}

} // namespace ondrava::check
