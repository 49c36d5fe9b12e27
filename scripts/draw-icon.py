#!/usr/bin/env python3
"""Draws Tavrin's mark as a 100 x 100 XPM in four colours.

A dark rounded page holding journal lines of different lengths, with an
amber bar marking the line being read. Kept blocky on purpose so that it
still reads when scaled down to 16 pixels.
"""
import sys

SIZE = 100
colours = {" ": "None", ".": "#263238", "+": "#ECEFF1", "@": "#FFB300"}


def inside_rounded(x, y, x0, y0, x1, y1, r):
    if x < x0 or x > x1 or y < y0 or y > y1:
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


rows = []
for y in range(SIZE):
    row = []
    for x in range(SIZE):
        c = " "
        if inside_rounded(x, y, 4, 4, 95, 95, 16):
            c = "."
        row.append(c)
    rows.append(row)


def fill(x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            rows[y][x] = c


# journal lines: (top, right end)
lines = [(20, 79), (36, 63), (52, 83), (68, 55)]
for i, (top, right) in enumerate(lines):
    fill(30, top, right, top + 9, "+")
# the amber marker beside the third line
fill(15, 52, 23, 61, "@")
fill(15, 20, 23, 29, "+")
fill(15, 36, 23, 45, "+")
fill(15, 68, 23, 77, "+")

out = ["/* XPM */", "static const char *icon_xpm[] = {",
       '"%d %d %d 1",' % (SIZE, SIZE, len(colours))]
for k, v in colours.items():
    out.append('"%s c %s",' % (k, v))
for i, row in enumerate(rows):
    out.append('"%s"%s' % ("".join(row), "," if i < SIZE - 1 else ""))
out.append("};")
open(sys.argv[1] if len(sys.argv) > 1 else "ui/icon.xpm", "w").write("\n".join(out) + "\n")
