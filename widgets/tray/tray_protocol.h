// SPDX-License-Identifier: GPL-3.0-or-later
// What the desktop offers the tray icon and the window's placement.
#pragma once

namespace ondrava {

// The protocol of the desktop's notification area. Qt's tray icon makes the
// same choice once, when it is created: a StatusNotifierItem host on the
// session bus wins (the host draws the icon and shows the exported menu);
// otherwise X11 has the XEmbed tray, which may also appear later; other
// window systems have none.
enum class TrayProtocol { None, XEmbed, StatusNotifier };

TrayProtocol DetectTrayProtocol();

// False where the compositor alone places windows (Wayland): there a window
// or a menu cannot be put at a point of the screen, nor brought forward.
bool ProgramPlacesWindows();

// True when a panel reserves an edge of the primary screen, as a taskbar
// does: there a minimised window can be found again. Wayland does not tell.
bool DesktopHasPanel();

} // namespace ondrava
