#!/usr/bin/env python3
"""Draws the launcher's icon, a white "H" on a rounded square of deep blue, and writes it as
launcher.ico: 16, 24, 32 and 48 pixels as 32-bit bitmaps, 256 pixels as PNG.

Usage: make_icon.py [output]   (default: launcher.ico beside this script)
"""

import os
import struct
import sys
import zlib

TOP = (0x2B, 0x5C, 0xC8)
BOTTOM = (0x12, 0x2A, 0x6B)
LETTER = (0xFF, 0xFF, 0xFF)


def coverage(size, x, y, inside):
    """Share of the pixel (x, y) that `inside` covers, sampled 4 x 4 times."""
    hits = 0
    for sy in range(4):
        for sx in range(4):
            if inside((x + (sx + 0.5) / 4) / size, (y + (sy + 0.5) / 4) / size):
                hits += 1
    return hits / 16


def in_rounded_square(u, v):
    margin, radius = 0.04, 0.2
    lo, hi = margin + radius, 1 - margin - radius
    cu = min(max(u, lo), hi)
    cv = min(max(v, lo), hi)
    return (u - cu) ** 2 + (v - cv) ** 2 <= radius**2


def in_letter(u, v):
    if not 0.26 <= v <= 0.74:
        return False
    left_bar = 0.28 <= u <= 0.40
    right_bar = 0.60 <= u <= 0.72
    cross = 0.28 <= u <= 0.72 and 0.45 <= v <= 0.55
    return left_bar or right_bar or cross


def pixels(size):
    """Rows top to bottom of (red, green, blue, alpha)."""
    rows = []
    for y in range(size):
        t = y / max(size - 1, 1)
        background = tuple(round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM))
        row = []
        for x in range(size):
            alpha = coverage(size, x, y, in_rounded_square)
            ink = coverage(size, x, y, in_letter)
            colour = tuple(round(b + (l - b) * ink) for b, l in zip(background, LETTER))
            row.append(colour + (round(alpha * 255),))
        rows.append(row)
    return rows


def bitmap(size):
    """A 32-bit DIB as icons store it: header with doubled height, rows bottom up, then the AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(pixels(size)) for r, g, b, a in row)
    mask_row = ((size + 31) // 32) * 4
    return header + colour + bytes(mask_row * size)


def png(size):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def icon(sizes):
    images = [png(size) if size >= 256 else bitmap(size) for size in sizes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        side = 0 if size >= 256 else size
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return directory + b"".join(images)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "launcher.ico")
    with open(output, "wb") as file:
        file.write(icon([16, 24, 32, 48, 256]))


if __name__ == "__main__":
    main()
