#!/usr/bin/env python3
"""Prints the pixel lines the demo's scene must report after its last frame,
worked out here from the scene's set-up (the numbers of demo/scene.c) with
the engine's lighting and texture-modulation formulas, one "x,y rrggbbaa-word"
pair per line as the demo prints them ("240,136 ff285cd0").

At the last frame the tile has made a whole turn, so it stands square: model
x = screen x - 240 and model y = 136 - screen y, the tile spans -64..64 on
both axes, and u, v run 0..1 over it (v downwards) on an 8 x 8 texture.
"""
import math

SCREEN_MIDDLE = (240, 136)
TILE_HALF = 64
TEX_SIZE = 8
BACKGROUND = 0xFF402010

# Colours as (red, green, blue).
GLOBAL_AMBIENT = (32, 32, 32)
EMISSIVE = (0, 8, 16)
AMBIENT_MATERIAL = (255, 255, 255)
DIFFUSE_MATERIAL = (200, 160, 100)
LIGHT_AMBIENT = (16, 16, 32)
LIGHT_DIFFUSE = (255, 255, 255)
LIGHT_DIRECTION = (0.0, 3.0, 4.0)
NORMAL = (0.0, 0.0, 1.0)
ALPHA = 255  # global ambient alpha 255 x material alpha 255 / 255

TEXEL_RIM = (64, 192, 255, 255)
TEXEL_LIGHT = (255, 128, 64, 255)
TEXEL_DARK = (96, 64, 160, 255)

SAMPLES = [(10, 10), (240, 136), (208, 136), (184, 136)]


def lit_color():
    """Global ambient and emissive, plus one directional light's ambient and
    diffuse terms; each channel to a byte with rounding."""
    length = math.sqrt(sum(c * c for c in LIGHT_DIRECTION))
    n_dot_l = max(sum(n * c / length for n, c in zip(NORMAL, LIGHT_DIRECTION)), 0.0)
    out = []
    for ch in range(3):
        v = (GLOBAL_AMBIENT[ch] * AMBIENT_MATERIAL[ch] / 255 + EMISSIVE[ch]
             + LIGHT_AMBIENT[ch] * AMBIENT_MATERIAL[ch] / 255
             + LIGHT_DIFFUSE[ch] * DIFFUSE_MATERIAL[ch] / 255 * n_dot_l) / 255
        # Clear of a rounding edge, where float error could tip the byte.
        assert abs(v * 255 - math.floor(v * 255) - 0.5) > 0.01
        out.append(255 if v >= 1 else 0 if v <= 0 else math.floor(v * 255 + 0.5))
    return out + [ALPHA]


def texel(col, row):
    if col in (0, TEX_SIZE - 1) or row in (0, TEX_SIZE - 1):
        return TEXEL_RIM
    return TEXEL_DARK if ((col - 1) // 2 + (row - 1) // 2) & 1 else TEXEL_LIGHT


def texel_at(x, y):
    """The texel under the middle of screen pixel (x, y), or None off the tile."""
    mx = x + 0.5 - SCREEN_MIDDLE[0]
    my = SCREEN_MIDDLE[1] - (y + 0.5)
    if max(abs(mx), abs(my)) >= TILE_HALF:
        return None
    u = (mx + TILE_HALF) / (2 * TILE_HALF) * TEX_SIZE
    v = (TILE_HALF - my) / (2 * TILE_HALF) * TEX_SIZE
    # Sampling a quarter texel off gives the same colour: where in the pixel
    # the rasterizer samples cannot matter.
    near = {texel(math.floor(u + du), math.floor(v + dv)) for du in (-0.25, 0.25) for dv in (-0.25, 0.25)}
    assert len(near) == 1, (x, y)
    return texel(math.floor(u), math.floor(v))


def word(rgba):
    return rgba[0] | rgba[1] << 8 | rgba[2] << 16 | rgba[3] << 24


def expected(x, y):
    t = texel_at(x, y)
    if t is None:
        return BACKGROUND
    c = lit_color()
    # Modulation: each channel c x t / 255, truncated; the texture's alpha takes part.
    return word([c[ch] * t[ch] // 255 for ch in range(4)])


if __name__ == "__main__":
    for x, y in SAMPLES:
        print(f"{x},{y} {expected(x, y):08x}")
