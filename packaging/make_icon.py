#!/usr/bin/env python3
"""Draws traxelon.ico: a rounded tile with a bold "T" and a speed bar, at 16, 32 and 48 pixels.

Run it from anywhere; it rewrites packaging/traxelon.ico beside this script. Standard library
only. Each size is drawn from the same shapes with 4x4 supersampling, stored as a 32-bit
BGRA bitmap with its AND mask (the form every Windows version reads).
"""
import os
import struct

SIZES = (16, 32, 48)
SUPER = 4

BACK_TOP = (0x1E, 0x2A, 0x3F)     # tile, top edge
BACK_BOTTOM = (0x0B, 0x10, 0x1A)  # tile, bottom edge
GLYPH = (0x35, 0xE0, 0xC8)        # the "T"
BAR = (0xFF, 0xB0, 0x20)          # the speed bar under the cross stroke


def rounded_square(x, y, radius):
    """True when the unit-square point (x, y) lies inside the tile."""
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y):
    """Colour (r, g, b, a) of the unit-square point (x, y); y grows downwards."""
    if not rounded_square(x, y, 0.22):
        return (0, 0, 0, 0)
    # The cross stroke, slanted a little to the right for a sense of motion.
    slant = (0.5 - y) * 0.18
    if 0.20 <= y <= 0.36 and 0.16 + slant <= x <= 0.84 + slant:
        return GLYPH + (255,)
    if 0.36 < y <= 0.84 and 0.41 + slant <= x <= 0.59 + slant:
        return GLYPH + (255,)
    if 0.70 <= y <= 0.80 and 0.64 + slant <= x <= 0.84 + slant:
        return BAR + (255,)
    t = y
    return tuple(round(a + (b - a) * t) for a, b in zip(BACK_TOP, BACK_BOTTOM)) + (255,)


def render(size):
    """Rows of (r, g, b, a), top row first, averaged over SUPER x SUPER samples per pixel."""
    rows = []
    n = SUPER * SUPER
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(SUPER):
                for sx in range(SUPER):
                    r, g, b, a = colour_at((px + (sx + 0.5) / SUPER) / size, (py + (sy + 0.5) / SUPER) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / n
            if acc[3]:
                row.append(tuple(round(c / acc[3]) for c in acc[:3]) + (round(alpha),))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bitmap(size):
    """BITMAPINFOHEADER, bottom-up BGRA pixels and the 1-bit AND mask of one icon image."""
    rows = render(size)
    pixels = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            pixels += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + bytes(pixels) + bytes(mask)


def icon():
    images = [bitmap(s) for s in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    return bytes(out)


if __name__ == "__main__":
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "traxelon.ico")
    with open(path, "wb") as f:
        f.write(icon())
    print(path)
