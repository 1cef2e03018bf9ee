#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Tabs once round a page of a running Ondrava window and reports what
assistive technology is told.

usage: focus_walk.py APP_NAME TABS

Listens on the accessibility bus (AT-SPI) for focus events of application
APP_NAME while it presses Tab TABS times (xdotool, to the focused window),
then prints one line per focus event:

    role "name" | ancestors' roles from the control up to the window

and exits 1 when a control that got the focus lies inside an object (other
than the application's own top-level window) that is reported as a frame or
a window: screen readers take such an object for another window and say
nothing of what gets the focus inside it.
"""
import subprocess
import sys

import pyatspi
from gi.repository import GLib

WINDOW_ROLES = {pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW, pyatspi.ROLE_DIALOG}


def ancestors(node):
    chain = []
    parent = node.parent
    while parent is not None and parent.getRole() != pyatspi.ROLE_APPLICATION:
        chain.append(parent)
        parent = parent.parent
    return chain


def main():
    app_name, tabs = sys.argv[1], int(sys.argv[2])
    events = []

    def on_focus(event):
        if event.detail1 != 1 or event.host_application is None:
            return
        if event.host_application.name != app_name:
            return
        events.append(event.source)

    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    pressed = [0]

    def press():
        if pressed[0] == tabs:
            GLib.timeout_add(1000, pyatspi.Registry.stop)
            return False
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        pressed[0] += 1
        return True

    GLib.timeout_add(600, press)
    pyatspi.Registry.start()

    failed = False
    for source in events:
        chain = ancestors(source)
        # The outermost ancestor is the application's window.
        inner = chain[:-1]
        roles = [a.getRoleName() for a in chain]
        bad = [a for a in inner if a.getRole() in WINDOW_ROLES]
        print('%s "%s" | %s%s' % (source.getRoleName(), source.name, " < ".join(roles),
                                  "  <-- inside a window" if bad else ""))
        failed = failed or bool(bad)
    return 1 if failed or not events else 0


if __name__ == "__main__":
    sys.exit(main())
