#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Redraws all of Ondrava's artwork from scratch:
#   assets/skin/mos1.bmp, mos2.bmp     mosquito picture (sweep stopped / running)
#   app/resources/ondrava*.png, .svg   program icon
#   app/resources/about.jpg            About page picture
#
# The shapes are drawn by the embedded Python (standard library only), which
# writes the BMP, PNG and SVG files itself; ImageMagick's `convert` only turns
# the About picture into a baseline JPEG. Output is byte-for-byte repeatable,
# so rerunning the script on an unchanged tree leaves git clean.
#
# Usage: tools/make-art.sh            (run from anywhere inside the tree)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mkdir -p "$root/assets/skin" "$root/app/resources"

python3 - "$root" "$tmp" <<'PY'
import math
import struct
import sys
import zlib

ROOT, TMP = sys.argv[1], sys.argv[2]
SS = 4  # samples per pixel along each axis (anti-aliasing)


def rgb(hex_colour):
    h = hex_colour.lstrip('#')
    return tuple(int(h[i:i + 2], 16) for i in (0, 2, 4))


# ---------------------------------------------------------------- shapes ---
# Every shape knows its bounding box, whether a point lies inside it and how
# to describe itself as SVG, so the icon can be written both as pixels and as
# a vector file from one list of shapes.

class Shape:
    def __init__(self, colour, alpha=1.0, clip=None):
        self.colour = rgb(colour)
        self.hex = colour
        self.alpha = alpha
        self.clip = clip

    def covers(self, x, y):
        return self.inside(x, y) and (self.clip is None or self.clip.inside(x, y))

    def svg_paint(self):
        extra = '' if self.alpha >= 1.0 else ' fill-opacity="%g"' % self.alpha
        return 'fill="%s"%s' % (self.hex, extra)


class Ellipse(Shape):
    def __init__(self, cx, cy, rx, ry, colour, angle=0.0, **kw):
        super().__init__(colour, **kw)
        self.cx, self.cy, self.rx, self.ry, self.angle = cx, cy, rx, ry, angle
        a = math.radians(angle)
        self.c, self.s = math.cos(a), math.sin(a)

    def bbox(self):
        hw = math.hypot(self.rx * self.c, self.ry * self.s)
        hh = math.hypot(self.rx * self.s, self.ry * self.c)
        return self.cx - hw, self.cy - hh, self.cx + hw, self.cy + hh

    def inside(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        u = (dx * self.c + dy * self.s) / self.rx
        v = (-dx * self.s + dy * self.c) / self.ry
        return u * u + v * v <= 1.0

    def svg(self):
        rot = '' if self.angle == 0 else ' transform="rotate(%g %g %g)"' % (
            self.angle, self.cx, self.cy)
        return '<ellipse cx="%g" cy="%g" rx="%g" ry="%g"%s %s/>' % (
            self.cx, self.cy, self.rx, self.ry, rot, self.svg_paint())


def circle(cx, cy, r, colour, **kw):
    return Ellipse(cx, cy, r, r, colour, **kw)


class Capsule(Shape):
    """A straight stroke with round ends."""

    def __init__(self, x1, y1, x2, y2, width, colour, **kw):
        super().__init__(colour, **kw)
        self.p, self.q, self.r = (x1, y1), (x2, y2), width / 2.0

    def bbox(self):
        (x1, y1), (x2, y2), r = self.p, self.q, self.r
        return min(x1, x2) - r, min(y1, y2) - r, max(x1, x2) + r, max(y1, y2) + r

    def inside(self, x, y):
        (x1, y1), (x2, y2) = self.p, self.q
        dx, dy = x2 - x1, y2 - y1
        length2 = dx * dx + dy * dy
        t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / length2))
        ex, ey = x - (x1 + t * dx), y - (y1 + t * dy)
        return ex * ex + ey * ey <= self.r * self.r

    def svg(self):
        extra = '' if self.alpha >= 1.0 else ' stroke-opacity="%g"' % self.alpha
        return ('<line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="%g" '
                'stroke-linecap="round"%s/>' % (self.p + self.q + (self.hex, 2 * self.r, extra)))


class Arc(Shape):
    """Part of a ring, round-ended, from angle a0 to a1 (degrees, clockwise on screen)."""

    def __init__(self, cx, cy, radius, width, a0, a1, colour, **kw):
        super().__init__(colour, **kw)
        self.cx, self.cy, self.radius, self.hw = cx, cy, radius, width / 2.0
        self.a0, self.a1 = a0, a1
        self.ends = [Capsule(*self.point(a), *self.point(a), width, colour) for a in (a0, a1)]

    def point(self, a):
        t = math.radians(a)
        return self.cx + self.radius * math.cos(t), self.cy + self.radius * math.sin(t)

    def bbox(self):
        r = self.radius + self.hw
        return self.cx - r, self.cy - r, self.cx + r, self.cy + r

    def inside(self, x, y):
        dx, dy = x - self.cx, y - self.cy
        if abs(math.hypot(dx, dy) - self.radius) <= self.hw:
            a = math.degrees(math.atan2(dy, dx))
            if any(self.a0 <= a + k <= self.a1 for k in (-360, 0, 360)):
                return True
        return any(e.inside(x, y) for e in self.ends)

    def svg(self):
        (x0, y0), (x1, y1) = self.point(self.a0), self.point(self.a1)
        big = 1 if self.a1 - self.a0 > 180 else 0
        return ('<path d="M%.2f %.2f A%g %g 0 %d 1 %.2f %.2f" fill="none" stroke="%s" '
                'stroke-width="%g" stroke-linecap="round"/>' % (
                    x0, y0, self.radius, self.radius, big, x1, y1, self.hex, 2 * self.hw))


class Polygon(Shape):
    def __init__(self, points, colour, **kw):
        super().__init__(colour, **kw)
        self.points = points

    def bbox(self):
        xs = [p[0] for p in self.points]
        ys = [p[1] for p in self.points]
        return min(xs), min(ys), max(xs), max(ys)

    def inside(self, x, y):
        hit = False
        pts = self.points
        for i in range(len(pts)):
            (x1, y1), (x2, y2) = pts[i - 1], pts[i]
            if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                hit = not hit
        return hit

    def svg(self):
        return '<polygon points="%s" %s/>' % (
            ' '.join('%g,%g' % p for p in self.points), self.svg_paint())


def rect(x0, y0, x1, y1, colour, **kw):
    return Polygon([(x0, y0), (x1, y0), (x1, y1), (x0, y1)], colour, **kw)


def polyline(points, width, colour, **kw):
    return [Capsule(*points[i], *points[i + 1], width, colour, **kw)
            for i in range(len(points) - 1)]


# ---------------------------------------------------------------- canvas ---

class Canvas:
    """Supersampled RGBA canvas; colours are composited 'over' per sample."""

    def __init__(self, width, height, background=None):
        self.w, self.h = width, height
        self.sw, self.sh = width * SS, height * SS
        fill = [0.0, 0.0, 0.0, 0.0] if background is None else list(rgb(background)) + [1.0]
        self.px = [list(fill) for _ in range(self.sw * self.sh)]

    def gradient(self, top, bottom):
        t_col, b_col = rgb(top), rgb(bottom)
        for sy in range(self.sh):
            t = (sy + 0.5) / self.sh
            c = [t_col[i] + (b_col[i] - t_col[i]) * t for i in range(3)] + [1.0]
            for sx in range(self.sw):
                self.px[sy * self.sw + sx] = list(c)

    def draw(self, *shapes):
        for shape in shapes:
            if isinstance(shape, (list, tuple)):
                self.draw(*shape)
                continue
            x0, y0, x1, y1 = shape.bbox()
            sx0 = max(0, int(math.floor(x0 * SS)))
            sy0 = max(0, int(math.floor(y0 * SS)))
            sx1 = min(self.sw, int(math.ceil(x1 * SS)) + 1)
            sy1 = min(self.sh, int(math.ceil(y1 * SS)) + 1)
            cr, cg, cb = shape.colour
            a = shape.alpha
            for sy in range(sy0, sy1):
                y = (sy + 0.5) / SS
                row = sy * self.sw
                for sx in range(sx0, sx1):
                    if shape.covers((sx + 0.5) / SS, y):
                        p = self.px[row + sx]
                        keep = 1.0 - a
                        out_a = a + p[3] * keep
                        p[0] = (cr * a + p[0] * p[3] * keep) / out_a
                        p[1] = (cg * a + p[1] * p[3] * keep) / out_a
                        p[2] = (cb * a + p[2] * p[3] * keep) / out_a
                        p[3] = out_a

    def pixels(self):
        """Downsampled rows of (r, g, b, a) with r, g, b, a in 0..255."""
        rows = []
        n = SS * SS
        for y in range(self.h):
            row = []
            for x in range(self.w):
                r = g = b = a = 0.0
                for sy in range(y * SS, y * SS + SS):
                    for sx in range(x * SS, x * SS + SS):
                        p = self.px[sy * self.sw + sx]
                        r += p[0] * p[3]
                        g += p[1] * p[3]
                        b += p[2] * p[3]
                        a += p[3]
                if a > 0:
                    r, g, b = r / a, g / a, b / a
                row.append((int(round(r)), int(round(g)), int(round(b)),
                            int(round(a / n * 255))))
            rows.append(row)
        return rows


# ---------------------------------------------------------------- writers --

def write_bmp(path, rows):
    """Classic Windows bitmap: BITMAPINFOHEADER, 24 bit, uncompressed, bottom-up."""
    h, w = len(rows), len(rows[0])
    stride = (w * 3 + 3) & ~3
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b, _ in row:
            line += bytes((b, g, r))
        data += line + bytes(stride - len(line))
    header = struct.pack('<2sIHHI', b'BM', 14 + 40 + len(data), 0, 0, 14 + 40)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, 'wb') as f:
        f.write(header + info + data)


def png_chunk(kind, body):
    return (struct.pack('>I', len(body)) + kind + body
            + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff))


def write_png(path, w, h, colour_type, scanlines, extra_chunks=()):
    raw = b''.join(b'\x00' + line for line in scanlines)
    bit_depth = 4 if colour_type == 3 else 8
    out = b'\x89PNG\r\n\x1a\n'
    out += png_chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, bit_depth, colour_type, 0, 0, 0))
    for kind, body in extra_chunks:
        out += png_chunk(kind, body)
    out += png_chunk(b'IDAT', zlib.compress(raw, 9))
    out += png_chunk(b'IEND', b'')
    with open(path, 'wb') as f:
        f.write(out)


def write_rgba_png(path, rows):
    lines = [bytes(v for p in row for v in p) for row in rows]
    write_png(path, len(rows[0]), len(rows), 6, lines)


def write_indexed_png(path, rows, palette):
    """4-bit palette PNG; index 0 is fully transparent, the rest opaque."""
    def nearest(r, g, b):
        best = min(range(1, len(palette)), key=lambda i: (
            (palette[i][0] - r) ** 2 + (palette[i][1] - g) ** 2 + (palette[i][2] - b) ** 2, i))
        return best

    lines = []
    for row in rows:
        idx = [0 if a < 128 else nearest(r, g, b) for r, g, b, a in row]
        if len(idx) % 2:
            idx.append(0)
        lines.append(bytes((idx[i] << 4) | idx[i + 1] for i in range(0, len(idx), 2)))
    plte = b''.join(bytes(c) for c in palette)
    trns = bytes([0] + [255] * (len(palette) - 1))
    write_png(path, len(rows[0]), len(rows), 3, lines, [(b'PLTE', plte), (b'tRNS', trns)])


def write_ppm(path, rows):
    with open(path, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (len(rows[0]), len(rows)))
        f.write(bytes(v for row in rows for p in row for v in p[:3]))


# ---------------------------------------------------------------- drawings -

def place(x, y, ox, oy, scale, angle, mirror):
    """Maps a point of a drawing made around (0, 0) onto the canvas."""
    if mirror:
        x = -x
    t = math.radians(angle)
    c, s = math.cos(t), math.sin(t)
    return ox + scale * (x * c - y * s), oy + scale * (x * s + y * c)


def mosquito(ox, oy, scale, look, angle=0.0, mirror=False):
    """A friendly cartoon mosquito, head to the left (to the right if mirrored).

    `look` holds the colours and the eye: 'closed' (asleep) or 'scared'."""
    def P(x, y):
        return place(x, y, ox, oy, scale, angle, mirror)

    def E(x, y, rx, ry, colour, rot=0.0, **kw):
        cx, cy = P(x, y)
        r = -rot if mirror else rot
        return Ellipse(cx, cy, rx * scale, ry * scale, colour, angle=r + angle, **kw)

    def L(points, width, colour):
        return polyline([P(*p) for p in points], width * scale, colour)

    shapes = []
    # wings sit behind the body
    for wx, wy, rot in ((9, -13, -55), (15, -11, -28)):
        shapes.append(E(wx, wy, 13, 5.5, look['wing_edge'], rot))
        shapes.append(E(wx, wy, 11.6, 4.2, look['wing'], rot))
    # legs, dangling backwards
    for pts in (((-4, 4), (-10, 13), (-12, 22)),
                ((0, 5), (2, 15), (0, 25)),
                ((4, 4), (13, 12), (16, 22))):
        shapes.append(L(pts, 1.6, look['leg']))
    # abdomen with stripes, thorax, head
    belly = E(19, 3, 17, 6.5, look['body'], 14)
    shapes.append(belly)
    for sx in (12, 19, 26):
        a, b = P(sx, -6), P(sx + 3, 12)
        shapes.append(Capsule(*a, *b, 2.2 * scale, look['stripe'], clip=belly))
    shapes.append(E(0, 0, 8.5, 7.5, look['body_dark']))
    shapes.append(E(-10, -3, 6.5, 6.5, look['body']))
    # antennae and the long nose
    shapes.append(L(((-12, -8), (-15, -13), (-20, -16)), 1.3, look['leg']))
    shapes.append(L(((-15, 0), (-24, 5), (-31, 9)), 1.6, look['nose']))
    # the eye
    if look['eye'] == 'closed':
        ex, ey = P(-11, -4)
        shapes.append(Arc(ex, ey, 2.6 * scale, 1.3 * scale, 20, 160, look['pupil']))
    else:
        shapes.append(E(-11, -4, 4.2, 4.6, '#ffffff'))
        shapes.append(E(-9.0, -4, 2.1, 2.3, look['pupil']))
        shapes.append(E(-8.4, -5, 0.7, 0.7, '#ffffff'))
    return shapes


def letter_z(x, y, size, width, colour):
    return polyline([(x, y), (x + size, y), (x, y + size), (x + size, y + size)], width, colour)


def speaker(x, y, size, body, cone):
    """A loudspeaker facing right, its box's left edge at x, middle at y."""
    s = size
    return [rect(x, y - 0.28 * s, x + 0.38 * s, y + 0.28 * s, body),
            Polygon([(x + 0.32 * s, y - 0.28 * s), (x + 0.85 * s, y - 0.62 * s),
                     (x + 0.85 * s, y + 0.62 * s), (x + 0.32 * s, y + 0.28 * s)], cone)]


CALM = dict(wing='#e7eaee', wing_edge='#a3a9b1', body='#9aa0a8', body_dark='#7d838c',
            stripe='#868c95', leg='#6d737c', nose='#5e646c', pupil='#4a4f57', eye='closed')
SCARED = dict(wing='#d9f6ff', wing_edge='#2b8fd6', body='#f08a24', body_dark='#c8501a',
              stripe='#8a3a12', leg='#5a2a10', nose='#5a2a10', pupil='#1a1a2a', eye='scared')


def skin_stopped():
    c = Canvas(99, 104)
    c.gradient('#eef0f2', '#c9ced5')
    c.draw(rect(0, 92, 99, 104, '#b3b9c1'))
    # a dozing mosquito sitting on the ground
    c.draw(mosquito(55, 62, 1.15, CALM))
    c.draw(letter_z(14, 30, 9, 2.6, '#8c939c'), letter_z(27, 16, 6, 2.0, '#a3a9b1'),
           letter_z(37, 6, 4, 1.6, '#b5bac1'))
    # a silent speaker, crossed out
    c.draw(speaker(76, 15, 18, '#8f959d', '#a3a9b1'))
    c.draw(Capsule(75, 6, 94, 24, 2.4, '#c0392b'), Capsule(94, 6, 75, 24, 2.4, '#c0392b'))
    return c


def skin_running():
    c = Canvas(99, 104)
    c.gradient('#fff6c2', '#bfefff')
    c.draw(speaker(2, 78, 20, '#2d3a8c', '#4a5fd6'))
    for r, colour in ((11, '#ff3b3b'), (18, '#ff7a1a'), (25, '#ff2ea6')):
        c.draw(Arc(19, 78, r, 3.2, -50, 60, colour))
    # speed lines behind the fleeing mosquito
    for x, y, n in ((20, 40, 12), (26, 50, 9), (16, 30, 8)):
        c.draw(Capsule(x, y, x + n * 0.95, y - n * 0.31, 1.8, '#5a9fc4'))
    c.draw(mosquito(70, 43, 0.96, SCARED, angle=-18, mirror=True))
    # a drop of fright sweat
    c.draw(circle(91, 22, 2.4, '#3aa0ff'),
           Polygon([(88.9, 20.8), (91, 15.5), (93.1, 20.8)], '#3aa0ff'))
    return c


def save_skin(canvas, name):
    write_bmp('%s/assets/skin/%s' % (ROOT, name), canvas.pixels())


# ---------------------------------------------------------------- icon -----

DARK, LIME, LIME_DARK = '#13200b', '#9be22d', '#4f8a12'
BODY, BODY_SHADE, WING, LEG = '#f3f6ef', '#b9c6ad', '#dff7b8', '#d5dccd'


def icon_mark(k):
    """The program's mark on a 32-unit grid, scaled by k: a pale mosquito
    on a dark round badge with a lime rim."""
    def S(*v):
        return [x * k for x in v]

    shapes = [circle(*S(16, 16, 15.5), LIME), circle(*S(16, 16, 13.7), DARK)]
    for cx, cy, rot in ((15, 9, -64), (19, 10, -32)):
        shapes.append(Ellipse(*S(cx, cy, 6.2, 2.8), LIME, angle=rot))
        shapes.append(Ellipse(*S(cx, cy, 5.2, 1.9), WING, angle=rot))
    for pts in (((12, 17), (9, 21.5), (8, 26)),
                ((14.5, 17.5), (15, 22.5), (14, 27.5)),
                ((17, 17), (21.5, 21), (23, 26))):
        shapes += polyline([S(*p) for p in pts], 1.0 * k, LEG)
    shapes.append(Ellipse(*S(22, 17.5, 7.8, 3.3), BODY, angle=20))
    shapes.append(Ellipse(*S(13.5, 15.5, 3.6, 3.2), BODY_SHADE))
    shapes.append(circle(*S(8.5, 14.5, 3.1), BODY))
    shapes += polyline([S(6, 16), S(3.6, 20.6)], 1.2 * k, LEG)
    shapes += polyline([S(7.5, 11.5), S(5.5, 7.5)], 0.9 * k, LEG)
    shapes.append(circle(*S(8.2, 14, 1.35), DARK))
    return shapes


def icon_palette():
    """Index 0 is transparent; the rest are the mark's colours and their
    half-way blends with the badge, so edges still look smooth."""
    base = [DARK, LIME, LIME_DARK, BODY, BODY_SHADE, WING, LEG]
    mix = [LIME, BODY, BODY_SHADE, WING, LEG]
    d = rgb(DARK)
    colours = [(0, 0, 0)] + [rgb(c) for c in base]
    for c in mix:
        colours.append(tuple((a + b) // 2 for a, b in zip(rgb(c), d)))
    colours.append(tuple((a + b) // 2 for a, b in zip(rgb(BODY), rgb(WING))))
    colours.append(tuple((a + b) // 2 for a, b in zip(rgb(BODY_SHADE), rgb(LEG))))
    colours.append(tuple((3 * a + b) // 4 for a, b in zip(rgb(LEG), d)))
    assert len(colours) <= 16
    return colours


def write_icon_svg(path):
    body = '\n  '.join(s.svg() for s in icon_mark(1.0))
    with open(path, 'w') as f:
        f.write('<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" '
                'viewBox="0 0 32 32">\n  %s\n</svg>\n' % body)


def save_icons():
    res = ROOT + '/app/resources'
    small = Canvas(32, 32)
    small.draw(icon_mark(1.0))
    write_indexed_png(res + '/ondrava.png', small.pixels(), icon_palette())
    for size in (16, 22, 24, 48, 64, 128):
        c = Canvas(size, size)
        c.draw(icon_mark(size / 32.0))
        write_rgba_png('%s/ondrava-%d.png' % (res, size), c.pixels())
    write_icon_svg(res + '/ondrava.svg')


# ---------------------------------------------------------------- about ----

NIGHT = dict(wing='#d8f7a6', wing_edge=LIME, body='#eef3e6', body_dark='#c3cfb6',
             stripe='#9fb08c', leg='#cfd8c4', nose='#cfd8c4', pupil='#13200b', eye='scared')


def about_picture():
    """Night scene with flat areas the tests can sample: black sky at the
    top left, a pale moon, the dark green wave emblem and a lime bar."""
    c = Canvas(96, 116, '#000000')
    c.draw(circle(80, 15, 10, '#f4efc4'))
    c.draw(circle(48, 56, 38, '#173a10'))
    for r in (27, 33):
        c.draw(Arc(48, 56, r, 2.6, -40, 40, LIME), Arc(48, 56, r, 2.6, 140, 220, LIME))
    c.draw(mosquito(53, 55, 0.84, NIGHT))
    for x, y, r in ((52, 8, 0.9), (62, 24, 0.7), (10, 44, 0.8), (88, 40, 0.7)):
        c.draw(circle(x, y, r, '#e9f5d0'))
    c.draw(rect(0, 100, 96, 116, LIME))
    return c


save_icons()
write_ppm(TMP + '/about.ppm', about_picture().pixels())

save_skin(skin_stopped(), 'mos1.bmp')
save_skin(skin_running(), 'mos2.bmp')
PY

# Baseline (not progressive) JPEG without metadata, so it is repeatable.
convert "$tmp/about.ppm" -strip -interlace none -sampling-factor 1x1 -quality 90 \
    "$root/app/resources/about.jpg"

echo "art written to $root/assets/skin and $root/app/resources"
