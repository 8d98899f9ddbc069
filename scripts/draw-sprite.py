#!/usr/bin/env python3
"""Draws the zombie sprite the game shows and writes it as a JPEG, or as the
game's icon.

Usage: scripts/draw-sprite.py [--size N] [OUTPUT]     (default: data/img.jpg in the repo)

The picture is drawn on a 4x supersampled canvas out of filled polygons
(circles, ellipses and thick lines are turned into polygons too), then each
4x4 block is averaged into one pixel of the N x N result (200 by default).
That gives smooth, anti-aliased edges without any imaging library. OUTPUT's
extension picks the format: .jpg a baseline 4:2:0 JPEG made by ImageMagick's
`convert` from a binary PPM, .ppm that PPM, .png a PNG written here, .svg the
polygons themselves as a scalable picture (the icon's scalable size).

Everything is deterministic: running it again gives the same files.
"""

import argparse
import math
import os
import struct
import subprocess
import tempfile
import zlib

SIZE = 200          # output width and height in pixels
SS = 4              # supersampling factor per axis

# Palette.
BACKGROUND = (250, 236, 204)    # pale cream, far from the game's grey
SKIN = (128, 186, 96)
SKIN_SHADE = (96, 150, 72)
SKIN_DARK = (70, 118, 56)
OUTLINE = (34, 56, 30)
HAIR = (52, 40, 44)
EYE = (22, 16, 20)
EYE_GLINT = (236, 228, 150)
MOUTH = (64, 22, 30)
STITCH = (238, 228, 206)
SHIRT = (86, 104, 150)
SHIRT_DARK = (58, 70, 108)
BLOOD = (150, 28, 34)


class Canvas:
    """An RGB canvas of size x size pixels in design coordinates (0..SIZE),
    stored supersampled; it keeps every polygon too, for the scalable picture."""

    def __init__(self, colour, size=SIZE):
        self.size = size
        self.big = size * SS
        self.scale = self.big / SIZE
        self.background = colour
        self.shapes = []
        self.rows = [bytearray(bytes(colour) * self.big) for _ in range(self.big)]

    def polygon(self, points, colour):
        """Fills a polygon (even-odd rule) given in design coordinates."""
        self.shapes.append((list(points), colour))
        pts = [(x * self.scale, y * self.scale) for x, y in points]
        n = len(pts)
        if n < 3:
            return
        big = self.big
        ys = [p[1] for p in pts]
        y0 = max(0, int(math.floor(min(ys))))
        y1 = min(big - 1, int(math.ceil(max(ys))))
        pixel = bytes(colour)
        edges = []
        for i in range(n):
            ax, ay = pts[i]
            bx, by = pts[(i + 1) % n]
            if ay == by:
                continue
            if ay > by:
                ax, ay, bx, by = bx, by, ax, ay
            edges.append((ay, by, ax, (bx - ax) / (by - ay)))
        for y in range(y0, y1 + 1):
            cy = y + 0.5
            xs = []
            for ay, by, ax, slope in edges:
                if ay <= cy < by:
                    xs.append(ax + (cy - ay) * slope)
            if len(xs) < 2:
                continue
            xs.sort()
            row = self.rows[y]
            for i in range(0, len(xs) - 1, 2):
                # Sample centres x + 0.5 that lie inside [xs[i], xs[i+1]).
                a = max(0, int(math.ceil(xs[i] - 0.5)))
                b = min(big, int(math.ceil(xs[i + 1] - 0.5)))
                if b > a:
                    row[a * 3:b * 3] = pixel * (b - a)

    def ellipse(self, cx, cy, rx, ry, colour, angle=0.0, steps=160):
        ca, sa = math.cos(angle), math.sin(angle)
        pts = []
        for i in range(steps):
            t = 2 * math.pi * i / steps
            x, y = rx * math.cos(t), ry * math.sin(t)
            pts.append((cx + x * ca - y * sa, cy + x * sa + y * ca))
        self.polygon(pts, colour)

    def circle(self, cx, cy, r, colour):
        self.ellipse(cx, cy, r, r, colour)

    def line(self, x0, y0, x1, y1, width, colour):
        """A thick line with round caps."""
        r = width / 2
        dx, dy = x1 - x0, y1 - y0
        length = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / length * r, dx / length * r
        self.polygon([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny),
                      (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)], colour)
        self.circle(x0, y0, r, colour)
        self.circle(x1, y1, r, colour)

    def polyline(self, points, width, colour):
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            self.line(x0, y0, x1, y1, width, colour)

    def downsample(self):
        """Averages each SS x SS block; returns size*size*3 bytes of RGB."""
        size = self.size
        out = bytearray(size * size * 3)
        area = SS * SS
        half = area // 2
        for oy in range(size):
            sums = [0] * (size * 3)
            for row in self.rows[oy * SS:(oy + 1) * SS]:
                for ox in range(size):
                    base = ox * SS * 3
                    block = row[base:base + SS * 3]
                    sums[ox * 3] += sum(block[0::3])
                    sums[ox * 3 + 1] += sum(block[1::3])
                    sums[ox * 3 + 2] += sum(block[2::3])
            start = oy * size * 3
            out[start:start + size * 3] = bytes((s + half) // area for s in sums)
        return bytes(out)

    def svg(self):
        """The polygons in drawing order, each filled by the even-odd rule, as an SVG document."""
        def hex_colour(colour):
            return "#%02x%02x%02x" % colour
        lines = ['<?xml version="1.0" encoding="UTF-8"?>',
                 f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
                 f'viewBox="0 0 {SIZE} {SIZE}">',
                 f'<rect width="{SIZE}" height="{SIZE}" fill="{hex_colour(self.background)}"/>',
                 f'<g fill-rule="evenodd">']
        for points, colour in self.shapes:
            if len(points) < 3:
                continue
            coordinates = " ".join(f"{x:.1f},{y:.1f}" for x, y in points)
            lines.append(f'<polygon fill="{hex_colour(colour)}" points="{coordinates}"/>')
        lines += ["</g>", "</svg>", ""]
        return "\n".join(lines)


def ellipse_point(cx, cy, rx, ry, degrees):
    t = math.radians(degrees)
    return (cx + rx * math.cos(t), cy + ry * math.sin(t))


def stitched_line(c, points, width, stitch_every, stitch_len):
    """A dark seam with light cross stitches spread along it."""
    c.polyline(points, width, MOUTH)
    # Walk the polyline and put a stitch across it every `stitch_every` units.
    segments = list(zip(points, points[1:]))
    total = sum(math.hypot(b[0] - a[0], b[1] - a[1]) for a, b in segments)
    count = max(2, int(total // stitch_every))
    for k in range(count):
        d = total * (k + 0.5) / count
        for (ax, ay), (bx, by) in segments:
            seg = math.hypot(bx - ax, by - ay)
            if d <= seg:
                t = d / seg
                px, py = ax + (bx - ax) * t, ay + (by - ay) * t
                nx, ny = -(by - ay) / seg, (bx - ax) / seg
                h = stitch_len / 2
                c.line(px - nx * h, py - ny * h, px + nx * h, py + ny * h,
                       width * 0.55, STITCH)
                break
            d -= seg


def draw(size=SIZE):
    c = Canvas(BACKGROUND, size)

    # Shoulders in a torn shirt, cut off by the bottom edge.
    shoulders = [(8, 204), (12, 178), (22, 160), (44, 149), (76, 143),
                 (124, 143), (156, 149), (178, 160), (188, 178), (192, 204)]
    c.polygon([(x, y - 3) if y < 200 else (x - 3 if x < 100 else x + 3, y)
               for x, y in shoulders], OUTLINE)
    c.polygon(shoulders, SHIRT)
    # Folds.
    c.polyline([(46, 204), (50, 178), (58, 164)], 3, SHIRT_DARK)
    c.polyline([(154, 204), (150, 180), (144, 166)], 3, SHIRT_DARK)
    # Torn holes showing skin, with ragged edges.
    c.polygon([(28, 186), (34, 178), (38, 184), (44, 177), (48, 186),
               (45, 194), (39, 191), (33, 197)], OUTLINE)
    c.polygon([(31, 186), (35, 181), (38, 187), (44, 181), (45, 186),
               (43, 191), (39, 188), (34, 193)], SKIN_SHADE)
    c.polygon([(138, 176), (146, 170), (150, 177), (158, 172), (162, 182),
               (156, 190), (152, 186), (144, 192), (140, 185)], OUTLINE)
    c.polygon([(141, 177), (146, 173), (150, 180), (157, 176), (159, 182),
               (155, 187), (151, 183), (145, 188), (143, 184)], SKIN_SHADE)

    # Neck and the ripped collar: a jagged V opening.
    c.polygon([(77, 120), (123, 120), (126, 150), (74, 150)], OUTLINE)
    c.polygon([(80, 120), (120, 120), (123, 150), (77, 150)], SKIN_SHADE)
    collar = [(70, 144), (80, 150), (84, 160), (90, 156), (94, 170),
              (100, 162), (106, 172), (110, 157), (116, 161), (120, 150),
              (130, 144), (124, 141), (76, 141)]
    c.polygon([(x, y + 2.5) for x, y in collar], OUTLINE)
    c.polygon(collar, SKIN_SHADE)
    c.polyline([(90, 150), (100, 147), (110, 150)], 3, SKIN_DARK)

    # Ears.
    for x in (41, 159):
        c.ellipse(x, 92, 12, 16, OUTLINE)
        c.ellipse(x, 92, 8.5, 12.5, SKIN)
        c.ellipse(x, 93, 4, 7, SKIN_DARK)
    # A chunk bitten out of the right ear.
    c.polygon([(163, 79), (172, 82), (168, 88)], BACKGROUND)

    # Head: a slightly lumpy, squarish-jawed egg.
    hx, hy = 100, 84
    head = []
    for i in range(200):
        a = 2 * math.pi * i / 200
        sx, sy = math.cos(a), math.sin(a)
        rx, ry = 57, 62
        if sy > 0:               # widen the jaw a little
            rx += 5 * sy
        r = 1.0 + 0.015 * math.sin(5 * a + 0.7)
        head.append((hx + rx * sx * r, hy + ry * sy * r))
    c.polygon([(hx + (x - hx) * 1.07, hy + (y - hy) * 1.065) for x, y in head],
              OUTLINE)
    c.polygon(head, SKIN)
    # Shading on the left of the jaw and under the cheekbones.
    c.ellipse(62, 118, 12, 20, SKIN_SHADE, angle=0.5)
    c.ellipse(140, 116, 10, 18, SKIN_SHADE, angle=-0.5)
    # Rotten patches.
    c.ellipse(132, 60, 7, 5, SKIN_SHADE, angle=0.3)
    c.circle(66, 136, 3, SKIN_DARK)
    c.circle(128, 140, 2.2, SKIN_DARK)

    # Ragged hair: a dark mop with spikes up top and a torn fringe.
    hair = []
    for deg in range(188, 353, 6):
        hair.append(ellipse_point(hx, hy, 62, 67, deg))
    spikes = []
    for i, (x, y) in enumerate(hair):
        if i % 2:
            dx, dy = x - hx, y - hy
            d = math.hypot(dx, dy)
            grow = 10 + 6 * ((i * 7) % 3)
            spikes.append((x + dx / d * grow, y + dy / d * grow))
        else:
            spikes.append((x, y))
    fringe = [(160, 72), (152, 56), (144, 62), (136, 46), (126, 57),
              (116, 42), (106, 56), (96, 42), (86, 56), (76, 44), (68, 58),
              (60, 48), (52, 64), (44, 58), (40, 76)]
    c.polygon(spikes + fringe, HAIR)
    # A few stray strands.
    c.polyline([(44, 60), (36, 74), (34, 86)], 3, HAIR)

    # Stitched scar across the forehead.
    stitched_line(c, [(106, 66), (120, 68), (136, 76)], 3.2, 7, 10)

    # Sunken eye sockets, dark eyes (uneven), heavy brows.
    c.ellipse(76, 91, 20, 17, SKIN_DARK, angle=0.15)
    c.ellipse(126, 90, 18, 16, SKIN_DARK, angle=-0.1)
    c.ellipse(76, 92, 12.5, 12.5, EYE)
    c.ellipse(126, 91, 10.5, 11, EYE)
    c.circle(80, 88, 3.2, EYE_GLINT)
    c.circle(129, 87, 2.6, EYE_GLINT)
    c.line(56, 74, 92, 80, 6, OUTLINE)
    c.line(110, 78, 144, 72, 6, OUTLINE)

    # Nose: a caved-in hole with two nostrils.
    c.polygon([(100, 98), (108, 114), (92, 114)], SKIN_SHADE)
    c.ellipse(96, 112, 3.2, 2.6, OUTLINE)
    c.ellipse(104, 112, 3.2, 2.6, OUTLINE)

    # Stitched mouth: a wobbly seam with big cross stitches.
    mouth = [(66, 128), (78, 131), (90, 129), (102, 132), (114, 129),
             (126, 131), (136, 126)]
    stitched_line(c, mouth, 6, 11, 20)
    # A drip of blood from the corner of the mouth.
    c.line(136, 127, 138, 140, 4, BLOOD)
    c.circle(138.4, 142, 3.2, BLOOD)

    return c


def write_png(path, size, pixels):
    """An 8-bit RGB PNG, written without an imaging library."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    stride = size * 3
    raw = b"".join(b"\0" + pixels[y * stride:(y + 1) * stride] for y in range(size))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description="Draws the zombie sprite.")
    parser.add_argument("--size", type=int, default=SIZE, help="width and height in pixels")
    parser.add_argument("output", nargs="?", default=os.path.join(repo, "data", "img.jpg"))
    args = parser.parse_args()
    out, size = args.output, args.size
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    canvas = draw(size)
    if out.lower().endswith(".svg"):
        with open(out, "w", encoding="utf-8") as f:
            f.write(canvas.svg())
        print("wrote", out)
        return
    pixels = canvas.downsample()
    if out.lower().endswith(".png"):
        write_png(out, size, pixels)
        print("wrote", out)
        return
    with tempfile.TemporaryDirectory() as tmp:
        ppm = os.path.join(tmp, "sprite.ppm")
        with open(ppm, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (size, size))
            f.write(pixels)
        if out.lower().endswith(".ppm"):
            with open(ppm, "rb") as src, open(out, "wb") as dst:
                dst.write(src.read())
        else:
            subprocess.run(["convert", ppm, "-strip", "-interlace", "none",
                            "-quality", "90", "-sampling-factor", "4:2:0", out],
                           check=True)
    print("wrote", out)


if __name__ == "__main__":
    main()
