#!/usr/bin/env python3
"""The demo's texture as a pack author meets it: its key worked out here from
the scene's texels (demo/scene.c) with an XXH64 of our own, a pack that
replaces it by a plain colour, and the checks of the control channel's shot
and of a dumped texture.

Usage:
  texpack_check.py key                    prints the texture key
  texpack_check.py pack FOLDER            writes KEY.png, one plain colour, into FOLDER
  texpack_check.py shot SHOT.bmp pack|game  the tile's middle shows the pack's colour,
                                          or only texels of the game's texture
  texpack_check.py dump PNG               the PNG holds the game's 8 x 8 texels
Runs under Debian's Python (Pillow).
"""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ctl_driver import read_bmp24  # noqa: E402
from demo_scene_pixels import TEX_SIZE, lit_color, texel  # noqa: E402

SEED = 0xBACD7814
MASK = (1 << 64) - 1
P1, P2, P3 = 11400714785074694791, 14029467366897019727, 1609587929392839161
P4, P5 = 9650029242287828579, 2870177450012600261

# The pack's colour: pure green, far from every texel of the game's texture.
PACK_RGB = (0, 255, 0)
PACK_SIZE = 32
# The middle of the screen and a ring around it stay on the tile at any turn.
MIDDLE = (240, 136)
PROBE_RADIUS = 30
TOLERANCE = 3


def rotl(x, r):
    return ((x << r) | (x >> (64 - r))) & MASK


def xxh_round(acc, lane):
    return rotl((acc + lane * P2) & MASK, 31) * P1 & MASK


def xxh_merge(h, v):
    return ((h ^ xxh_round(0, v)) * P1 + P4) & MASK


def xxh64(data, seed):
    n, i = len(data), 0
    if n >= 32:
        v = [(seed + P1 + P2) & MASK, (seed + P2) & MASK, seed, (seed - P1) & MASK]
        while i + 32 <= n:
            for lane in range(4):
                v[lane] = xxh_round(v[lane], struct.unpack_from("<Q", data, i + 8 * lane)[0])
            i += 32
        h = (rotl(v[0], 1) + rotl(v[1], 7) + rotl(v[2], 12) + rotl(v[3], 18)) & MASK
        for lane in v:
            h = xxh_merge(h, lane)
    else:
        h = (seed + P5) & MASK
    h = (h + n) & MASK
    while i + 8 <= n:
        h ^= xxh_round(0, struct.unpack_from("<Q", data, i)[0])
        h = (rotl(h, 27) * P1 + P4) & MASK
        i += 8
    if i + 4 <= n:
        h ^= struct.unpack_from("<I", data, i)[0] * P1 & MASK
        h = (rotl(h, 23) * P2 + P3) & MASK
        i += 4
    while i < n:
        h ^= data[i] * P5 & MASK
        h = rotl(h, 11) * P1 & MASK
        i += 1
    h ^= h >> 33
    h = h * P2 & MASK
    h ^= h >> 29
    h = h * P3 & MASK
    return h ^ (h >> 32)


# Published values of the reference implementation, so the hash above is checked on its own.
assert xxh64(b"", 0) == 0xEF46DB3751D8E999
assert xxh64(b"a", 0) == 0xD24EC4F1A98C6E5B
assert xxh64(b"abc", 0) == 0x44BC2CF5AD770999


def texture_bytes():
    """The 8 x 8 texels in memory: RGBA, one byte each, rows of 32 bytes."""
    return bytes(c for row in range(TEX_SIZE) for col in range(TEX_SIZE) for c in texel(col, row))


def texture_key():
    return xxh64(texture_bytes(), SEED) & 0xFFFFFFFF


def make_pack(folder):
    from PIL import Image
    os.makedirs(folder, exist_ok=True)
    Image.new("RGBA", (PACK_SIZE, PACK_SIZE), PACK_RGB + (255,)).save(os.path.join(folder, "%08x.png" % texture_key()))


def probe_points():
    x0, y0 = MIDDLE
    return [(x0 + dx, y0 + dy) for dx in (-PROBE_RADIUS, 0, PROBE_RADIUS) for dy in (-PROBE_RADIUS, 0, PROBE_RADIUS)]


def lit(rgb):
    """A texel's colour modulated by the tile's lighting, truncated like the engine."""
    return tuple(c * l // 255 for c, l in zip(rgb, lit_color()))


def check_shot(path, source):
    """At every probe point the pack's colour, or one of the game's texels, lit."""
    if source == "pack":
        wants = [lit(PACK_RGB)]
    else:
        wants = [lit(texel(col, row)[:3]) for col, row in ((0, 0), (1, 1), (1, 3))]
    rows = read_bmp24(path)
    bad = []
    for x, y in probe_points():
        got = rows[y][x]
        if not any(all(abs(g - w) <= TOLERANCE for g, w in zip(got, want)) for want in wants):
            bad.append((x, y, got))
    for x, y, got in bad:
        print("shot pixel %d,%d: got %s, want one of %s" % (x, y, got, wants))
    return not bad


def check_dump(path):
    from PIL import Image
    img = Image.open(path).convert("RGBA")
    if img.size != (TEX_SIZE, TEX_SIZE):
        print("dumped texture is %dx%d" % img.size)
        return False
    bad = [(c, r) for r in range(TEX_SIZE) for c in range(TEX_SIZE) if img.getpixel((c, r)) != texel(c, r)]
    for c, r in bad[:8]:
        print("dumped texel %d,%d: got %s, want %s" % (c, r, img.getpixel((c, r)), texel(c, r)))
    return not bad


def main():
    what = sys.argv[1]
    if what == "key":
        print("%08x" % texture_key())
    elif what == "pack":
        make_pack(sys.argv[2])
    elif what == "shot":
        sys.exit(0 if check_shot(sys.argv[2], sys.argv[3]) else 1)
    elif what == "dump":
        sys.exit(0 if check_dump(sys.argv[2]) else 1)
    else:
        sys.exit("unknown command " + what)


if __name__ == "__main__":
    main()
