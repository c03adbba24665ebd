#!/usr/bin/env python3
"""Draw the program's pictures and write them as PNG files.

A tiny anti-aliased rasteriser: every shape is a signed distance function (negative inside), and
a pixel takes the shape's paint with coverage clamp(0.5 - distance in pixels). One shape can be
cut out of another. Text is drawn with a small built-in stroke font. PNG files are written with
zlib and struct only. Output is deterministic.

Usage: python3 make_images.py [output folder]   (default: ../images next to this script)
"""

import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------
# Colours


def rgba(hex_text, alpha=1.0):
    """'#rrggbb' -> (r, g, b, a) floats in 0..1."""
    h = hex_text.lstrip("#")
    return (int(h[0:2], 16) / 255, int(h[2:4], 16) / 255, int(h[4:6], 16) / 255, alpha)


def lerp_colour(c0, c1, t):
    t = max(0.0, min(1.0, t))
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


def linear(x0, y0, c0, x1, y1, c1):
    """A linear gradient paint from (x0, y0) in colour c0 to (x1, y1) in colour c1."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy or 1.0
    return lambda x, y: lerp_colour(c0, c1, ((x - x0) * dx + (y - y0) * dy) / length2)


# ---------------------------------------------------------------------------------------------
# Shapes: each is (sdf, bbox) with bbox = (x0, y0, x1, y1) in pixels.


def circle(cx, cy, r):
    return (lambda x, y: math.hypot(x - cx, y - cy) - r, (cx - r, cy - r, cx + r, cy + r))


def ellipse(cx, cy, rx, ry):
    k = min(rx, ry)
    return (lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * k,
            (cx - rx, cy - ry, cx + rx, cy + ry))


def ring(cx, cy, r, width):
    h = width / 2
    return (lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - h,
            (cx - r - h, cy - r - h, cx + r + h, cy + r + h))


def rrect(x0, y0, x1, y1, r=0.0):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
    r = min(r, hx, hy)

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx + r, abs(y - cy) - hy + r
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r

    return (sdf, (x0, y0, x1, y1))


def _segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def strokes(paths, width):
    """Polylines drawn with round caps and joins, all of one width."""
    segments = []
    for path in paths:
        if len(path) == 1:
            path = [path[0], path[0]]
        segments.extend((a[0], a[1], b[0], b[1]) for a, b in zip(path, path[1:]))
    h = width / 2
    xs = [p[0] for path in paths for p in path]
    ys = [p[1] for path in paths for p in path]

    def sdf(x, y):
        return min(_segment_distance(x, y, *s) for s in segments) - h

    return (sdf, (min(xs) - h, min(ys) - h, max(xs) + h, max(ys) + h))


def line(ax, ay, bx, by, width):
    return strokes([[(ax, ay), (bx, by)]], width)


def polygon(points):
    """A filled polygon (even-odd rule)."""
    edges = list(zip(points, points[1:] + points[:1]))
    xs, ys = [p[0] for p in points], [p[1] for p in points]

    def sdf(x, y):
        d = min(_segment_distance(x, y, a[0], a[1], b[0], b[1]) for a, b in edges)
        inside = False
        for (ax, ay), (bx, by) in edges:
            if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
                inside = not inside
        return -d if inside else d

    return (sdf, (min(xs), min(ys), max(xs), max(ys)))


def arc_points(cx, cy, rx, ry, a0, a1, steps=None):
    """Points on an elliptic arc; angles in degrees, counter-clockwise as seen on screen."""
    steps = steps or max(8, int(abs(a1 - a0) / 8))
    angles = [math.radians(a0 + (a1 - a0) * i / steps) for i in range(steps + 1)]
    return [(cx + rx * math.cos(a), cy - ry * math.sin(a)) for a in angles]


def subtract(a, b):
    fa, fb = a[0], b[0]
    return (lambda x, y: max(fa(x, y), -fb(x, y)), a[1])


# ---------------------------------------------------------------------------------------------
# Canvas


class Canvas:
    """RGBA pixels. Shapes are given in design units; `scale` pixels make one unit, so a design
    drawn on a 32-unit grid renders crisply at any size."""

    def __init__(self, width, height, background=None, scale=1.0):
        self.w, self.h, self.scale = width, height, scale
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(width * height)]
        if background is not None:
            self.fill(rrect(0, 0, width / scale, height / scale), background)

    def blend(self, x, y, colour, coverage):
        a = colour[3] * coverage
        if a <= 0.0:
            return
        p = self.px[y * self.w + x]
        out_a = a + p[3] * (1.0 - a)
        for i in range(3):
            p[i] = (colour[i] * a + p[i] * p[3] * (1.0 - a)) / out_a
        p[3] = out_a

    def fill(self, shape, paint):
        sdf, bbox = shape
        k = self.scale
        bx0, by0, bx1, by1 = (v * k for v in bbox)
        solid = not callable(paint)
        for y in range(max(0, int(by0) - 1), min(self.h, int(math.ceil(by1)) + 1)):
            for x in range(max(0, int(bx0) - 1), min(self.w, int(math.ceil(bx1)) + 1)):
                px, py = (x + 0.5) / k, (y + 0.5) / k
                coverage = 0.5 - sdf(px, py) * k
                if coverage <= 0.0:
                    continue
                self.blend(x, y, paint if solid else paint(px, py), min(1.0, coverage))

    def save_png(self, path, alpha=True):
        channels = 4 if alpha else 3
        rows = []
        for y in range(self.h):
            row = bytearray()
            for p in self.px[y * self.w:(y + 1) * self.w]:
                vals = [p[0], p[1], p[2], p[3]] if alpha else [
                    p[0] * p[3] + (1 - p[3]), p[1] * p[3] + (1 - p[3]), p[2] * p[3] + (1 - p[3])]
                if alpha and p[3] == 0.0:
                    vals = [0.0, 0.0, 0.0, 0.0]  # clean transparent pixels compress better
                row.extend(max(0, min(255, int(round(v * 255)))) for v in vals)
            rows.append(bytes(row))
        write_png(path, self.w, self.h, rows, channels)


# ---------------------------------------------------------------------------------------------
# PNG writer


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def _filter_row(kind, row, prev, bpp):
    out = bytearray(len(row))
    for i, v in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prev[i]
        c = prev[i - bpp] if i >= bpp else 0
        pred = (0, a, b, (a + b) // 2, _paeth(a, b, c))[kind]
        out[i] = (v - pred) & 0xFF
    return bytes(out)


def write_png(path, width, height, rows, channels):
    """Write 8-bit RGB or RGBA rows, choosing each row's filter by the usual sum-of-bytes guess."""
    bpp = channels
    prev = bytes(width * bpp)
    raw = bytearray()
    for row in rows:
        best = None
        for kind in range(5):
            filtered = _filter_row(kind, row, prev, bpp)
            score = sum(v if v < 128 else 256 - v for v in filtered)
            if best is None or score < best[0]:
                best = (score, kind, filtered)
        raw.append(best[1])
        raw.extend(best[2])
        prev = row

    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(
            ">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    colour_type = 6 if channels == 4 else 2
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


# ---------------------------------------------------------------------------------------------
# Stroke font for the product name. Units: cap height 10, x-height from y = 3 to the baseline
# y = 10. Each glyph is (advance, polylines).


def _glyphs():
    return {
        "T": (7.0, [[(0, 0), (7, 0)], [(3.5, 0), (3.5, 10)]]),
        "o": (6.4, [arc_points(3.2, 6.5, 3.2, 3.5, 0, 360, 48)]),
        "b": (6.4, [[(0, 0), (0, 10)], arc_points(3.2, 6.5, 3.2, 3.5, 0, 360, 48)]),
        "r": (4.4, [[(0, 3), (0, 10)], arc_points(3.6, 7.0, 3.6, 4.0, 180, 80, 20)]),
        "e": (6.4, [[(0.1, 6.5), (6.4, 6.5)], arc_points(3.2, 6.5, 3.2, 3.5, 0, 318, 44)]),
        "v": (6.0, [[(0, 3), (3, 10), (6, 3)]]),
        "i": (0.0, [[(0, 3.4), (0, 10)], [(0, 0.7)]]),
        "n": (6.0, [[(0, 3), (0, 10)], arc_points(3, 6.4, 3, 3.4, 180, 0, 24) + [(6, 10)]]),
    }


GAP = 2.6  # space between glyphs, in font units


def text_width(text, size):
    glyphs = _glyphs()
    units = sum(glyphs[ch][0] for ch in text) + GAP * (len(text) - 1)
    return units * size / 10


def draw_text(canvas, text, left, top, size, weight, paint):
    """Draw text with its cap height `size` pixels; weight is the stroke width in pixels."""
    glyphs = _glyphs()
    scale = size / 10
    x = left
    paths = []
    for ch in text:
        advance, polylines = glyphs[ch]
        paths.extend([[(x + px * scale, top + py * scale) for px, py in p] for p in polylines])
        x += (advance + GAP) * scale
    canvas.fill(strokes(paths, weight), paint)


# ---------------------------------------------------------------------------------------------
# Common pieces

BLUE_TOP, BLUE_BOTTOM = rgba("#3f8ee0"), rgba("#1c5aa6")
INK = rgba("#1d3f66")
WHITE = rgba("#ffffff")
SHADOW = rgba("#000000", 0.18)


def backup_mark(c, cx, cy, r, width, colour):
    """The program's mark: a circular arrow that almost closes on itself."""
    start, end = 115, 395
    c.fill(strokes([arc_points(cx, cy, r, r, start, end, 48)], width), colour)
    # Arrowhead at the arc's end, pointing on round into the gap.
    a = math.radians(end)
    bx, by = cx + r * math.cos(a), cy - r * math.sin(a)
    tx, ty = -math.sin(a), -math.cos(a)  # direction of travel (growing angle)
    nx, ny = math.cos(a), -math.sin(a)  # outward normal
    head = width * 1.25
    c.fill(polygon([(bx + tx * head * 1.5, by + ty * head * 1.5),
                    (bx + nx * head - tx * 0.3, by + ny * head - ty * 0.3),
                    (bx - nx * head - tx * 0.3, by - ny * head - ty * 0.3)]), colour)


def app_icon(size, top=BLUE_TOP, bottom=BLUE_BOTTOM):
    c = Canvas(size, size)
    s = size / 32
    c.fill(rrect(1 * s, 1.5 * s, 31 * s, 31.5 * s, 7 * s), SHADOW)
    c.fill(rrect(1 * s, 1 * s, 31 * s, 31 * s, 7 * s), linear(0, 0, top, 0, size, bottom))
    c.fill(rrect(2 * s, 2 * s, 30 * s, 16 * s, 6 * s), rgba("#ffffff", 0.10))
    width = 3.4 * s if size >= 24 else 2.1
    backup_mark(c, 16 * s, 16.5 * s, 8.6 * s, width, WHITE)
    c.fill(circle(16 * s, 16.5 * s, 2.2 * s if size >= 24 else 1.6), WHITE)
    return c


# ---------------------------------------------------------------------------------------------
# The pictures


def folder(c, x0, y0, x1, y1, colour=rgba("#f2b632"), back=rgba("#d9951e")):
    w = x1 - x0
    c.fill(rrect(x0, y0, x0 + w * 0.45, y0 + (y1 - y0) * 0.3, 2), back)
    c.fill(rrect(x0, y0 + (y1 - y0) * 0.15, x1, y1, 2.5), back)
    c.fill(rrect(x0, y0 + (y1 - y0) * 0.28, x1, y1, 2.5),
           linear(0, y0, colour, 0, y1, rgba("#e6a12a")))


def drive(c, x0, y0, x1, y1):
    c.fill(rrect(x0, y0 + 1, x1, y1 + 1, 3), SHADOW)
    c.fill(rrect(x0, y0, x1, y1, 3), linear(0, y0, rgba("#8fa3b8"), 0, y1, rgba("#5b6e82")))
    c.fill(rrect(x0 + 2, y0 + 2, x1 - 2, y0 + (y1 - y0) * 0.45, 1.5), rgba("#ffffff", 0.25))
    c.fill(circle(x1 - 5, (y0 + y1) / 2 + 1.5, 1.6), rgba("#7dff8a"))


def arrow(c, cx, top, bottom, half_width, colour, up=False):
    """A vertical block arrow from top to bottom (pointing down unless up)."""
    head = half_width * 2.2
    if up:
        top, bottom = bottom, top
    sign = 1 if bottom > top else -1
    neck = bottom - sign * head * 0.9
    c.fill(polygon([(cx - half_width, top), (cx + half_width, top), (cx + half_width, neck),
                    (cx + head, neck), (cx, bottom), (cx - head, neck), (cx - half_width, neck)]),
           colour)


def page(c, x0, y0, x1, y1, fold=6, lines=True):
    outline = rgba("#7b8794")
    body = [(x0, y0), (x1 - fold, y0), (x1, y0 + fold), (x1, y1), (x0, y1)]
    c.fill(polygon(body), outline)
    inner = [(x0 + 1, y0 + 1), (x1 - fold - 0.4, y0 + 1), (x1 - 1, y0 + fold + 0.4),
             (x1 - 1, y1 - 1), (x0 + 1, y1 - 1)]
    c.fill(polygon(inner), WHITE)
    c.fill(polygon([(x1 - fold, y0), (x1 - fold, y0 + fold), (x1, y0 + fold)]), rgba("#c9d1da"))
    if lines:
        step = max(2.0, (y1 - y0) / 6)
        y = y0 + fold + step * 0.6
        while y < y1 - step * 0.5:
            c.fill(line(x0 + 3, y, x1 - 3, y, max(1.0, step * 0.38)), rgba("#b7c2cd"))
            y += step


def toolbar_icons(size=24):
    """The ten toolbar buttons in toolbar order, drawn on a 32-unit grid."""
    icons = []

    def icon():
        return Canvas(size, size, scale=size / 32)

    # 1 Add an entry by browsing: a folder with a plus badge.
    c = icon()
    folder(c, 2, 5, 27, 25)
    c.fill(circle(24, 23, 7), rgba("#ffffff"))
    c.fill(circle(24, 23, 6), rgba("#2e9e47"))
    c.fill(strokes([[(24, 19.2), (24, 26.8)], [(20.2, 23), (27.8, 23)]], 2.2), WHITE)
    icons.append(c)

    # 2 Back up all: an arrow going down into a drive.
    c = icon()
    drive(c, 3, 20, 29, 30)
    arrow(c, 16, 1.5, 19, 3.2, rgba("#2e9e47"))
    icons.append(c)

    # 3 Restore all: an arrow coming up out of the drive.
    c = icon()
    drive(c, 3, 20, 29, 30)
    arrow(c, 16, 1.5, 19, 3.2, rgba("#e07b1f"), up=True)
    icons.append(c)

    # 4 Delete all: a waste bin.
    c = icon()
    body = polygon([(7, 10), (25, 10), (23, 30), (9, 30)])
    c.fill(body, linear(7, 0, rgba("#9aa7b4"), 25, 0, rgba("#66727f")))
    c.fill(strokes([[(12, 13.5), (12.6, 26.5)], [(16, 13.5), (16, 26.5)],
                    [(20, 13.5), (19.4, 26.5)]], 1.6), rgba("#4a5561"))
    c.fill(rrect(5, 6, 27, 10, 1.5), rgba("#d64541"))
    c.fill(rrect(12.5, 3, 19.5, 7, 1.5), rgba("#b03a36"))
    icons.append(c)

    # 5 The attribute and extension tool: a page with a pencil.
    c = icon()
    page(c, 4, 2, 23, 29)
    pencil = [(28.5, 8.5), (31, 11), (16, 26), (12, 27.5), (13.5, 23.5)]
    c.fill(polygon(pencil), rgba("#f0a030"))
    c.fill(polygon([(16, 26), (12, 27.5), (13.5, 23.5)]), rgba("#f3dcb0"))
    c.fill(polygon([(13.1, 26.4), (12, 27.5), (12.5, 25.9)]), rgba("#333333"))
    c.fill(polygon([(28.5, 8.5), (31, 11), (29.4, 12.6), (26.9, 10.1)]), rgba("#e35d6a"))
    icons.append(c)

    # 6 Schedule: a clock.
    c = icon()
    c.fill(circle(16, 16.8, 14), SHADOW)
    c.fill(circle(16, 16, 14), linear(0, 2, BLUE_TOP, 0, 30, BLUE_BOTTOM))
    c.fill(circle(16, 16, 11), WHITE)
    for k in range(12):
        a = math.radians(k * 30)
        r0 = 8.3 if k % 3 else 7.4
        c.fill(line(16 + r0 * math.cos(a), 16 + r0 * math.sin(a), 16 + 9.6 * math.cos(a),
                    16 + 9.6 * math.sin(a), 1.3 if k % 3 else 1.7), rgba("#5b6e82"))
    c.fill(strokes([[(16, 16), (16, 8.5)], [(16, 16), (21.5, 19)]], 2.2), INK)
    c.fill(circle(16, 16, 1.7), rgba("#d64541"))
    icons.append(c)

    # 7 Colours: a painter's palette.
    c = icon()
    palette = subtract(ellipse(16, 16.5, 14.5, 12.5), circle(21.5, 23, 3.2))
    c.fill(palette, rgba("#7a5a3a"))
    c.fill(subtract(ellipse(16, 16, 13.5, 11.5), circle(21.5, 22.5, 3.9)),
           linear(0, 4, rgba("#f1dcb9"), 0, 28, rgba("#d8b98a")))
    for (x, y, col) in ((9, 12, "#d64541"), (15, 8.5, "#f2c230"), (21.5, 10, "#2e9e47"),
                        (25, 15.5, "#2f7fd6"), (8.5, 19.5, "#8e44ad")):
        c.fill(circle(x, y, 2.7), rgba(col))
    icons.append(c)

    # 8 Help: a question mark in a blue disc.
    c = icon()
    c.fill(circle(16, 16.8, 14), SHADOW)
    c.fill(circle(16, 16, 14), linear(0, 2, BLUE_TOP, 0, 30, BLUE_BOTTOM))
    hook = arc_points(16, 12.2, 5, 4.6, 160, -60, 30) + [(16, 18.8), (16, 20.2)]
    c.fill(strokes([hook], 3.3), WHITE)
    c.fill(circle(16, 25, 2.1), WHITE)
    icons.append(c)

    # 9 About: an "i" in a blue disc.
    c = icon()
    c.fill(circle(16, 16.8, 14), SHADOW)
    c.fill(circle(16, 16, 14), linear(0, 2, BLUE_TOP, 0, 30, BLUE_BOTTOM))
    c.fill(circle(16, 8.8, 2.3), WHITE)
    c.fill(strokes([[(13.5, 13.5), (16.4, 13.5), (16.4, 23.5)], [(13, 24), (19.5, 24)]], 3.0),
           WHITE)
    icons.append(c)

    # 10 Exit: a power symbol in a red disc.
    c = icon()
    c.fill(circle(16, 16.8, 14), SHADOW)
    c.fill(circle(16, 16, 14), linear(0, 2, rgba("#e8605a"), 0, 30, rgba("#b3302b")))
    c.fill(strokes([arc_points(16, 17, 7.5, 7.5, 125, 415, 40)], 2.8), WHITE)
    c.fill(line(16, 6.5, 16, 15.5, 2.8), WHITE)
    icons.append(c)
    return icons


def image1_standby():
    """16 x 16 stand-by icon of a row: a plain page."""
    c = Canvas(16, 16)
    page(c, 2.5, 0.5, 13.5, 15.5, fold=4.5)
    return c


def image2_busy():
    """32 x 32 busy tray icon: the program's icon in amber."""
    return app_icon(32, rgba("#f6ad3c"), rgba("#d9731a"))


def schedule_icons():
    """16 x 16 schedule-state pictures, in the order periodic schedule, once-only schedule,
    today's run done, no schedule."""
    grey, blue = rgba("#8a96a3"), rgba("#2f74c8")

    def clock(c, face_ring):
        c.fill(circle(8, 8, 7.2), face_ring)
        c.fill(circle(8, 8, 5.6), WHITE)
        c.fill(strokes([[(8, 8), (8, 4.2)], [(8, 8), (10.8, 9.6)]], 1.4), INK)

    none = Canvas(16, 16)
    clock(none, grey)
    none.fill(line(3, 13, 13, 3, 1.8), rgba("#d64541"))

    once = Canvas(16, 16)
    once.fill(rrect(1, 2, 15, 15, 2), rgba("#7b8794"))
    once.fill(rrect(2, 5.5, 14, 14, 1), WHITE)
    once.fill(rrect(1, 2, 15, 6, 2), rgba("#d64541"))
    once.fill(strokes([[(5, 0.8), (5, 3.6)], [(11, 0.8), (11, 3.6)]], 1.5), INK)
    once.fill(rrect(6, 8, 10.5, 12.5, 0.8), blue)

    periodic = Canvas(16, 16)
    clock(periodic, blue)
    periodic.fill(circle(12.3, 12.3, 3.7), WHITE)
    periodic.fill(circle(12.3, 12.3, 3.0), rgba("#2e9e47"))
    periodic.fill(strokes([arc_points(12.3, 12.3, 1.5, 1.5, 100, 380, 16)], 0.9), WHITE)

    done = Canvas(16, 16)
    done.fill(circle(8, 8, 7.4), rgba("#2e9e47"))
    done.fill(strokes([[(4.3, 8.3), (7, 11), (11.9, 5.2)]], 2.0), WHITE)
    return [periodic, once, done, none]


def splash():
    """The start-up banner. The band 110..152 around the centre is kept plain: the version
    label is drawn there (two thirds of its height below the vertical centre)."""
    w, h = 400, 250
    c = Canvas(w, h, linear(0, 0, rgba("#ffffff"), 0, h, rgba("#e9f1fa")))
    # Waves along the bottom.
    for base, amp, phase, col in ((196, 9, 0.0, rgba("#9cc3ea", 0.55)),
                                  (206, 8, 1.9, rgba("#3f8ee0", 0.55)),
                                  (218, 6, 3.6, rgba("#1c5aa6", 0.85))):
        def wave_sdf(x, y, base=base, amp=amp, phase=phase):
            return base + amp * math.sin(x / 52.0 + phase) - y
        c.fill((wave_sdf, (0, base - amp, w, h)), col)
    # The name with the program's mark in front of it.
    size, weight = 38, 6.0
    mark = 54
    gap = 18
    total = mark + gap + text_width("Tobrevin", size) + weight
    left = (w - total) / 2
    icon = app_icon(mark)
    paste(c, icon, int(round(left)), 38)
    draw_text(c, "Tobrevin", left + mark + gap + weight / 2, 44 + weight / 2, size, weight, INK)
    # Thin accent line under the name, well above the version band.
    c.fill(rrect(left + mark + gap, 100, left + total, 102.5, 1.2), rgba("#3f8ee0", 0.7))
    # A frame for the borderless window.
    c.fill(subtract(rrect(0, 0, w, h), rrect(1, 1, w - 1, h - 1)), rgba("#1c5aa6"))
    return c


def about_logo():
    """The About box's logo: the mark and the name on a transparent ground."""
    w, h = 256, 60
    c = Canvas(w, h)
    size, weight, mark, gap = 30, 4.8, 44, 14
    total = mark + gap + text_width("Tobrevin", size) + weight
    left = (w - total) / 2
    paste(c, app_icon(mark), int(round(left)), 8)
    draw_text(c, "Tobrevin", left + mark + gap + weight / 2, 15 + weight / 2, size, weight, INK)
    return c


def email_picture():
    """The About box's mail link: an envelope."""
    c = Canvas(32, 24)
    c.fill(rrect(1, 3, 31, 23.5, 2.5), SHADOW)
    c.fill(rrect(1, 2, 31, 22, 2.5), rgba("#2f74c8"))
    c.fill(rrect(2.5, 3.5, 29.5, 20.5, 1.5), WHITE)
    c.fill(strokes([[(3.5, 4.5), (16, 13.5), (28.5, 4.5)]], 2.0), rgba("#2f74c8"))
    c.fill(strokes([[(3.5, 19.5), (12, 12)], [(28.5, 19.5), (20, 12)]], 1.3), rgba("#9cb8dc"))
    return c


def hand_pointer():
    """The pointer over the About box's links: a white hand pointing up, outlined in black.
    Its hot spot is the tip of the finger, at (12, 1)."""
    c = Canvas(32, 32)
    parts = [rrect(9.5, 1.5, 14.5, 19, 2.5),            # the pointing finger
             rrect(14, 10, 18.5, 19, 2.2), rrect(18, 11, 22.5, 20, 2.2),
             rrect(22, 12.5, 26.5, 21, 2.2),             # the folded fingers
             rrect(8, 15, 26.5, 30, 4.5),                # the palm
             polygon([(9.5, 16), (4, 13), (2.5, 15.5), (8.5, 24)])]  # the thumb

    def grown(shape, d):
        sdf, (x0, y0, x1, y1) = shape
        return (lambda x, y: sdf(x, y) - d, (x0 - d, y0 - d, x1 + d, y1 + d))

    for part in parts:
        c.fill(grown(part, 1.2), rgba("#000000"))
    for part in parts:
        c.fill(part, WHITE)
    c.fill(strokes([[(14.2, 14), (14.2, 18)], [(18.2, 15), (18.2, 19)],
                    [(22.2, 16), (22.2, 20)]], 0.9), rgba("#000000"))
    return c


def paste(dst, src, left, top):
    for y in range(src.h):
        for x in range(src.w):
            p = src.px[y * src.w + x]
            if p[3] > 0 and 0 <= left + x < dst.w and 0 <= top + y < dst.h:
                dst.blend(left + x, top + y, tuple(p), 1.0)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.normpath(os.path.join(here, "..", "images"))
    target = sys.argv[1] if len(sys.argv) > 1 else default
    os.makedirs(target, exist_ok=True)
    pictures = [("app.png", app_icon(32), True), ("app16.png", app_icon(16), True)]
    pictures += [(f"toolbar{i:02d}.png", c, True) for i, c in enumerate(toolbar_icons(), 1)]
    pictures += [("Image1.png", image1_standby(), True), ("Image2.png", image2_busy(), True)]
    pictures += [(f"schedule{i}.png", c, True) for i, c in enumerate(schedule_icons())]
    pictures += [("splash.png", splash(), False), ("about.png", about_logo(), True),
                 ("email.png", email_picture(), True), ("pointer.png", hand_pointer(), True)]
    for name, canvas, alpha in pictures:
        path = os.path.join(target, name)
        canvas.save_png(path, alpha)
        print(f"{path}: {canvas.w}x{canvas.h}, {os.path.getsize(path)} bytes")


if __name__ == "__main__":
    main()
