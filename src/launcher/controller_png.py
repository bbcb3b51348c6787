#!/usr/bin/env python3
"""Draws the Controls page's small controller picture (64 x 42, gold on
transparent) and writes it as a PNG: python3 controller_png.py OUT.png.
The picture is ours: a rounded pad body with two grips, a cross and four
buttons, made from a few shapes tested per pixel."""
import struct
import sys
import zlib

W, H = 64, 42
GOLD = (0xDE, 0xB6, 0x5C)


def inside_body(x, y):
    # The body: a rounded bar across the top and two grips going down.
    if 8 <= x < 56 and 6 <= y < 26:
        return True
    for cx in (14, 50):
        if (x - cx) ** 2 / 10.0 ** 2 + (y - 24) ** 2 / 16.0 ** 2 <= 1.0:
            return True
    for cx in (10, 54):
        if (x - cx) ** 2 + (y - 12) ** 2 <= 8 ** 2:
            return True
    return False


def hole(x, y):
    # The cross on the left, four buttons on the right, cut out of the body.
    if (12 <= x < 22 and 14 <= y < 17) or (15 <= x < 18 and 10 <= y < 21):
        return True
    for bx, by in ((48, 10), (48, 20), (43, 15), (53, 15)):
        if (x - bx) ** 2 + (y - by) ** 2 <= 2.2 ** 2:
            return True
    return False


def pixel(x, y):
    # Four samples per pixel for soft edges.
    hits = sum(inside_body(x + dx, y + dy) and not hole(x + dx, y + dy)
               for dx in (0.25, 0.75) for dy in (0.25, 0.75))
    return GOLD + (hits * 255 // 4,)


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    with open(sys.argv[1], "wb") as f:
        f.write(png([[pixel(x, y) for x in range(W)] for y in range(H)]))
