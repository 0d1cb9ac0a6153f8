#!/usr/bin/env python3
"""Draws the program's two pointer images and writes them as Windows cursor/icon
files, which Qt reads: resources/HAND-M.CUR (the hand shown over push buttons) and
resources/drag.ico (shown while an entry of the file list is carried).

Each image is 32 x 32, 32-bit with alpha, made of a few shapes (capsules and
polygons) filled white with a dark outline, antialiased by 4 x 4 supersampling.
Run again after changing a shape: /usr/bin/python3 scripts/make-pointers.py
"""
import math
import os
import struct

SIZE = 32
SS = 4  # subsamples per pixel edge
OUTLINE = 1.25
FILL = (255, 255, 255)
INK = (28, 36, 48)


def capsule(ax, ay, bx, by, r):
    def dist(x, y):
        dx, dy = bx - ax, by - ay
        t = 0.0 if dx == dy == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (ax + t * dx), y - (ay + t * dy)) - r
    return dist


def polygon(points):
    def dist(x, y):
        inside = False
        best = float("inf")
        n = len(points)
        for i in range(n):
            (x1, y1), (x2, y2) = points[i], points[(i + 1) % n]
            if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
                inside = not inside
            dx, dy = x2 - x1, y2 - y1
            t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
            best = min(best, math.hypot(x - (x1 + t * dx), y - (y1 + t * dy)))
        return -best if inside else best
    return dist


def render(shapes):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            fill = ink = 0
            for sy in range(SS):
                for sx in range(SS):
                    x = px + (sx + 0.5) / SS
                    y = py + (sy + 0.5) / SS
                    d = min(s(x, y) for s in shapes)
                    if d < -OUTLINE * 0.2:
                        fill += 1
                    elif d < OUTLINE:
                        ink += 1
            total = SS * SS
            a = (fill + ink) / total
            if a == 0:
                row.append((0, 0, 0, 0))
                continue
            mix = [(FILL[i] * fill + INK[i] * ink) / (fill + ink) for i in range(3)]
            row.append((round(mix[0]), round(mix[1]), round(mix[2]), round(a * 255)))
        rows.append(row)
    return rows


def bmp_payload(rows):
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask = bytearray()
    for row in reversed(rows):
        bits = 0
        for i, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits |= 1 << (31 - i)
        mask += struct.pack(">I", bits)
    return header + bytes(pixels) + bytes(mask)


def write_icon_file(path, rows, kind, hot=(0, 0)):
    payload = bmp_payload(rows)
    # ICONDIR, then one ICONDIRENTRY: for a cursor (kind 2) the two 16-bit fields
    # after the colour count hold the hot spot, for an icon planes and bit count.
    fields = hot if kind == 2 else (1, 32)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, fields[0], fields[1], len(payload), 6 + 16)
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, kind, 1) + entry + payload)


def hand():
    return [
        capsule(12.0, 3.2, 12.0, 17.0, 2.3),   # index finger, pointing up
        capsule(16.4, 12.4, 16.4, 19.0, 2.2),  # middle
        capsule(20.6, 13.4, 20.6, 19.5, 2.1),  # ring
        capsule(24.4, 15.2, 24.4, 20.5, 1.9),  # little finger
        capsule(5.2, 16.4, 9.6, 22.2, 2.2),    # thumb
        polygon([(9.6, 16.5), (26.3, 16.5), (26.3, 23.0), (23.0, 29.0), (12.0, 29.0), (8.6, 24.0)]),
    ]


def carry():
    # An upward and a downward arrow around a small row, for moving an entry.
    return [
        polygon([(16.0, 1.5), (23.5, 9.5), (19.0, 9.5), (19.0, 12.0), (13.0, 12.0), (13.0, 9.5), (8.5, 9.5)]),
        polygon([(16.0, 30.5), (23.5, 22.5), (19.0, 22.5), (19.0, 20.0), (13.0, 20.0), (13.0, 22.5), (8.5, 22.5)]),
        polygon([(5.0, 13.5), (27.0, 13.5), (27.0, 18.5), (5.0, 18.5)]),
    ]


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources")
    write_icon_file(os.path.join(out, "HAND-M.CUR"), render(hand()), 2, hot=(12, 1))
    write_icon_file(os.path.join(out, "drag.ico"), render(carry()), 1)


if __name__ == "__main__":
    main()
