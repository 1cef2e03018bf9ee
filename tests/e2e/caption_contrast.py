#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measures how legible the captions of a running Ondrava window are.

usage: caption_contrast.py WINDOW.png APP_NAME

Finds every caption (labels, check boxes, buttons, the shown page's tab) of the
application APP_NAME through the accessibility bus (AT-SPI), cuts its box
out of WINDOW.png (a picture of the application's window alone, as
`import -window ID` saves it; boxes are taken relative to the window) and
prints one line per caption:

    ratio role "name" x y w h

ratio is the WCAG contrast ratio between the box's background (its most
frequent colour) and its text (the pixel that differs most from it).
"""
import subprocess
import sys

import pyatspi

ROLES = {
    pyatspi.ROLE_LABEL: "label",
    pyatspi.ROLE_CHECK_BOX: "check",
    pyatspi.ROLE_PUSH_BUTTON: "button",
    pyatspi.ROLE_PAGE_TAB: "tab",
}


def read_screen(path):
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                         capture_output=True).stdout
    fields, pos = [], 0
    while len(fields) < 4:  # P6, width, height, maxval; no comments from convert
        while ppm[pos:pos + 1].isspace():
            pos += 1
        end = pos
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[pos:end])
        pos = end
    width, height = int(fields[1]), int(fields[2])
    return width, height, ppm[pos + 1:]


def luminance(rgb):
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def captions(app_name):
    desktop = pyatspi.Registry.getDesktop(0)
    apps = [app for app in desktop if app is not None and app.name == app_name]
    if not apps:
        sys.exit("caption_contrast: no application %r on the accessibility bus" % app_name)
    found = []
    # Boxes relative to the window (Qt's idea of where the window lies on
    # the screen may lag behind the window manager's).
    frames = [child for child in apps[0] if child is not None and child.name == app_name]
    if not frames:
        sys.exit("caption_contrast: no window %r" % app_name)
    origin_x, origin_y = frames[0].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)[:2]

    def walk(node):
        for child in node:
            if child is None:
                continue
            states = child.getState()
            if not states.contains(pyatspi.STATE_SHOWING):
                continue
            role = ROLES.get(child.getRole())
            # Without the skin the desktop style draws the tab of a hidden
            # page in a muted colour of its own on purpose (Adwaita: 3:1);
            # the page shown at start is the first.
            if role == "tab" and child.getIndexInParent() != 0:
                role = None
            if role and child.name:
                x, y, w, h = child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
                found.append((role, child.name, x - origin_x, y - origin_y, w, h))
            walk(child)
    walk(frames[0])
    return found


def measure(screen, role, x, y, w, h):
    width, height, pixels = screen
    if role == "check":  # leave the mark out: its tick is not the caption
        x, w = x + 20, w - 20
    if role in ("button", "tab"):  # leave the frame out
        x, y, w, h = x + 2, y + 2, w - 4, h - 4
    box = []
    for row in range(max(0, y), min(height, y + h)):
        line = []
        for col in range(max(0, x), min(width, x + w)):
            i = 3 * (row * width + col)
            line.append(tuple(pixels[i:i + 3]))
        box.append(line)
    counts = {}
    for line in box:
        for p in line:
            counts[p] = counts.get(p, 0) + 1
    background = max(counts, key=counts.get)
    return max(contrast(p, background) for p in counts)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    screen = read_screen(sys.argv[1])
    for role, name, x, y, w, h in captions(sys.argv[2]):
        ratio = measure(screen, role, x, y, w, h)
        print('%.2f %s "%s" %d %d %d %d' % (ratio, role, name, x, y, w, h))


main()
