// SPDX-License-Identifier: GPL-3.0-or-later
// Where the tray menu opens: at 150 px from the right and 70 px from the
// bottom of the primary screen, moved left or up by its own size where it
// would cross the right or bottom edge.
#include "widgets/tray/menu_placement.h"

#include <gtest/gtest.h>

namespace ondrava::testing {
namespace {

struct Placement {
    const char* what;
    MenuSize screen;
    MenuSize menu;
    MenuPoint expected;
};

class TrayMenuPlacement : public ::testing::TestWithParam<Placement> {};

TEST_P(TrayMenuPlacement, AnchorThenEdges) {
    const Placement& row = GetParam();
    EXPECT_EQ(PlaceMenu(TrayMenuAnchor(row.screen), row.menu, row.screen), row.expected)
        << row.what;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, TrayMenuPlacement,
    ::testing::Values(
        // A menu small enough to fit stays at the anchor (874, 698 on 1024 x 768).
        Placement{"fits", {1024, 768}, {120, 60}, {874, 698}},
        Placement{"exactly to both edges", {1024, 768}, {150, 70}, {874, 698}},
        Placement{"one pixel past the right edge", {1024, 768}, {151, 70}, {874 - 151, 698}},
        Placement{"one pixel past the bottom edge", {1024, 768}, {150, 71}, {874, 698 - 71}},
        Placement{"past both edges", {1024, 768}, {160, 80}, {714, 618}},
        Placement{"a usual tray menu on full HD", {1920, 1080}, {170, 64}, {1600, 1010}},
        Placement{"a tall menu on a small screen", {640, 480}, {100, 300}, {490, 110}},
        Placement{"a screen narrower than the anchor's offset", {100, 50}, {40, 30}, {-50, -20}}),
    [](const auto& info) { return "row" + std::to_string(info.index); });

TEST(TrayMenuPlacement, ThePointerDoesNotMoveTheAnchor) {
    // The anchor depends on the screen alone.
    EXPECT_EQ(TrayMenuAnchor({1024, 768}), (MenuPoint{874, 698}));
    EXPECT_EQ(TrayMenuAnchor({1366, 768}), (MenuPoint{1216, 698}));
}

} // namespace
} // namespace ondrava::testing
