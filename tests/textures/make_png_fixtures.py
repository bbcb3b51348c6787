#!/usr/bin/python3
"""Writes the PNG files the image-loading test reads, one per PNG kind, each with
the RGBA bytes it must decode to. Plain kinds are written by Pillow; 16-bit,
grey+alpha at 16 bits and interlaced ones by hand with zlib (Pillow writes no
interlaced PNG). The expected bytes come from the same formulas as the pixels,
never from a decoder.

Usage: make_png_fixtures.py <output folder>
Each case gives <name>.png and <name>.rgba (u32 width, u32 height, then RGBA bytes).
"""
import struct
import sys
import zlib
from pathlib import Path

from PIL import Image

W, H = 13, 11  # odd sizes: no row happens to be a multiple of anything


def colour(x, y):
    return ((x * 19 + y * 7) & 255, (x * 3 + y * 23) & 255, (x * y * 5 + 40) & 255)


def alpha(x, y):
    return (x * 17 + y * 29) & 255


def grey(x, y):
    return (x * 20 + y * 9) & 255


def rgba_bytes(w, h, f):
    return bytes(v for y in range(h) for x in range(w) for v in f(x, y))


def save_expected(folder, name, w, h, data):
    (folder / f"{name}.rgba").write_bytes(struct.pack("<II", w, h) + data)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png_bytes(w, h, depth, colour_type, rows, interlace=0, extra=b""):
    """A PNG from already filtered scanline data (filter byte 0 per row)."""
    ihdr = struct.pack(">IIBBBBB", w, h, depth, colour_type, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra + chunk(b"IDAT", zlib.compress(rows, 9)) +
            chunk(b"IEND", b""))


def sample16(v):
    # v * 257 maps back to v whether a reader rounds or truncates to 8 bits.
    return struct.pack(">H", v * 257)


def scanlines(w, h, pixel, xs=None, ys=None):
    xs = xs if xs is not None else range(w)
    ys = ys if ys is not None else range(h)
    return b"".join(b"\x00" + b"".join(pixel(x, y) for x in xs) for y in ys)


ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def interlaced_scanlines(w, h, pixel):
    out = b""
    for x0, y0, dx, dy in ADAM7:
        xs, ys = range(x0, w, dx), range(y0, h, dy)
        if len(xs) and len(ys):
            out += scanlines(w, h, pixel, xs, ys)
    return out


def pillow_cases(folder):
    rgba = lambda x, y: colour(x, y) + (alpha(x, y),)
    Image.frombytes("RGBA", (W, H), rgba_bytes(W, H, rgba)).save(folder / "rgba8.png")
    save_expected(folder, "rgba8", W, H, rgba_bytes(W, H, rgba))

    Image.frombytes("RGB", (W, H), rgba_bytes(W, H, colour)).save(folder / "rgb8.png")
    save_expected(folder, "rgb8", W, H, rgba_bytes(W, H, lambda x, y: colour(x, y) + (255,)))

    Image.frombytes("L", (W, H), rgba_bytes(W, H, lambda x, y: (grey(x, y),))).save(folder / "grey8.png")
    save_expected(folder, "grey8", W, H, rgba_bytes(W, H, lambda x, y: (grey(x, y),) * 3 + (255,)))

    la = lambda x, y: (grey(x, y), alpha(x, y))
    Image.frombytes("LA", (W, H), rgba_bytes(W, H, la)).save(folder / "grey_alpha8.png")
    save_expected(folder, "grey_alpha8", W, H, rgba_bytes(W, H, lambda x, y: (grey(x, y),) * 3 + (alpha(x, y),)))

    # Palette of 6 entries, three of them translucent through tRNS.
    palette = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (10, 20, 30), (200, 100, 50), (255, 255, 255)]
    trns = [255, 0, 128, 255, 7, 255]
    index = lambda x, y: (x + 2 * y) % len(palette)
    img = Image.frombytes("P", (W, H), rgba_bytes(W, H, lambda x, y: (index(x, y),)))
    img.putpalette([v for c in palette for v in c])
    img.save(folder / "palette_trns.png", transparency=bytes(trns))
    save_expected(folder, "palette_trns", W, H,
                  rgba_bytes(W, H, lambda x, y: palette[index(x, y)] + (trns[index(x, y)],)))


def zlib_cases(folder):
    rgb16 = lambda x, y: b"".join(sample16(v) for v in colour(x, y))
    (folder / "rgb16.png").write_bytes(png_bytes(W, H, 16, 2, scanlines(W, H, rgb16)))
    save_expected(folder, "rgb16", W, H, rgba_bytes(W, H, lambda x, y: colour(x, y) + (255,)))

    rgba16 = lambda x, y: b"".join(sample16(v) for v in colour(x, y) + (alpha(x, y),))
    (folder / "rgba16.png").write_bytes(png_bytes(W, H, 16, 6, scanlines(W, H, rgba16)))
    save_expected(folder, "rgba16", W, H, rgba_bytes(W, H, lambda x, y: colour(x, y) + (alpha(x, y),)))

    grey16 = lambda x, y: sample16(grey(x, y)) + sample16(alpha(x, y))
    (folder / "grey_alpha16.png").write_bytes(png_bytes(W, H, 16, 4, scanlines(W, H, grey16)))
    save_expected(folder, "grey_alpha16", W, H, rgba_bytes(W, H, lambda x, y: (grey(x, y),) * 3 + (alpha(x, y),)))

    rgba8 = lambda x, y: bytes(colour(x, y) + (alpha(x, y),))
    (folder / "interlaced.png").write_bytes(png_bytes(W, H, 8, 6, interlaced_scanlines(W, H, rgba8), interlace=1))
    save_expected(folder, "interlaced", W, H, rgba_bytes(W, H, lambda x, y: colour(x, y) + (alpha(x, y),)))

    # Size limits: one row of grey pixels, 16384 wide (loads) and 16385 wide (refused).
    for w in (16384, 16385):
        row = b"\x00" + bytes((x * 7) & 255 for x in range(w))
        (folder / f"wide{w}.png").write_bytes(png_bytes(w, 1, 8, 0, row))
    save_expected(folder, "wide16384", 16384, 1, bytes(v for x in range(16384) for v in ((x * 7) & 255,) * 3 + (255,)))

    # Not an image, and a real PNG cut in half.
    (folder / "not_an_image.png").write_bytes(b"this is a text file, not a picture\n" * 4)
    whole = (folder / "rgba16.png").read_bytes()
    (folder / "truncated.png").write_bytes(whole[:len(whole) // 2])


def main():
    folder = Path(sys.argv[1])
    folder.mkdir(parents=True, exist_ok=True)
    pillow_cases(folder)
    zlib_cases(folder)
    (folder / "stamp").write_text("ok\n")


if __name__ == "__main__":
    main()
