// SPDX-License-Identifier: GPL-3.0-or-later
// What the band check's picture shows, worked out apart from the drawing: the
// scales, each step's mark (at the scale's edge when it lies below it), the
// runs of the noise floor that lie on the scale, the three bands and the two
// level lines with their labels.
#pragma once

#include <string>
#include <vector>

#include "check/response.h"

namespace ondrava::check {

struct PlotPoint {
    double hz = 0.0;
    double db = 0.0;         // where it is drawn: on the scale
    bool belowScale = false; // the level lies below the scale: marked at its edge
};

struct PlotLine {
    double db = 0.0;
    std::string label;
};

struct PlotBand {
    std::string name; // "15–18 kHz"
    double lowHz = 0.0, highHz = 0.0;
};

struct PlotLayout {
    double lowHz = 0.0, highHz = 0.0; // the frequency axis
    double lowDb = 0.0, highDb = 0.0; // the level axis
    double dbStep = 10.0;             // between grid lines
    std::vector<PlotPoint> levels;    // one per step
    // The noise floor where it lies on the scale: each run is drawn as one
    // line; the points below the scale are left out.
    std::vector<std::vector<PlotPoint>> floorRuns;
    bool floorBelowScale = false; // some of the floor is not drawn
    std::vector<PlotBand>
        bands; // each from half a step below its first step to half above its last
    std::vector<PlotLine> lines; // the reference and the roll-off line
};

PlotLayout LayOutPlot(const Response& response);

} // namespace ondrava::check
