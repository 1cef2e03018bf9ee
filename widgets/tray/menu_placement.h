// SPDX-License-Identifier: GPL-3.0-or-later
// Where the tray menu opens: its top-left corner at the requested point,
// moved left by its own width when it would reach past the right edge of the
// screen and up by its own height when it would reach past the bottom edge.
#pragma once

namespace ondrava {

struct MenuPoint {
    int x = 0, y = 0;
    friend bool operator==(const MenuPoint&, const MenuPoint&) = default;
};

struct MenuSize {
    int width = 0, height = 0;
};

// The point 150 pixels left of the right edge and 70 above the bottom edge
// of a screen of SCREEN's size: where a press on the tray icon opens the menu.
constexpr MenuPoint TrayMenuAnchor(MenuSize screen) {
    return {screen.width - 150, screen.height - 70};
}

constexpr MenuPoint PlaceMenu(MenuPoint requested, MenuSize menu, MenuSize screen) {
    MenuPoint at = requested;
    if (at.x + menu.width > screen.width) at.x -= menu.width;
    if (at.y + menu.height > screen.height) at.y -= menu.height;
    return at;
}

} // namespace ondrava
