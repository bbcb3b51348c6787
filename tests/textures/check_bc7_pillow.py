#!/usr/bin/python3
"""Decodes the encoder test's DDS files with Pillow's own BC7 decoder and checks
them against the source pictures the test wrote beside them.

Usage: check_bc7_pillow.py <folder holding *.dds and *.rgba>
"""
import math
import struct
import sys
from pathlib import Path

from PIL import Image

# Lowest acceptable PSNR in dB over R, G, B and A (a margin below what was measured).
PSNR_FLOORS = {
    "gradient": 45.5,
    "noise": 17.0,
    "alpha_ramp": 47.5,
    "hard_edges": 27.0,
    "photo": 43.0,
    "flat": 53.0,
    "swap": 35.5,
    "translucent": 35.0,
}

# Pictures whose blocks must between them use these modes, so that Pillow checks
# the packing of every mode the encoder writes.
MODES_USED = {"translucent": {5, 6, 7}, "hard_edges": {1, 3, 6}}


def block_modes(dds_bytes):
    blocks = dds_bytes[148:]  # "DDS ", 124-byte header, 20-byte DX10 header
    modes = set()
    for i in range(0, len(blocks), 16):
        b = blocks[i]
        modes.add((b & -b).bit_length() - 1 if b else 8)
    return modes


def load_source(path):
    data = path.read_bytes()
    w, h = struct.unpack_from("<II", data)
    return w, h, data[8:]


def decode(path):
    with Image.open(path) as im:
        return im.convert("RGBA").tobytes(), im.size


def sse(a, b):
    return sum((x - y) * (x - y) for x, y in zip(a, b))


def psnr(a, b):
    e = sse(a, b)
    return float("inf") if e == 0 else 10 * math.log10(255 * 255 * len(a) / e)


def block_errors(src, got, w, h):
    out = []
    for ty in range(h // 4):
        for tx in range(w // 4):
            e = 0
            for k in range(16):
                p = ((ty * 4 + k // 4) * w + tx * 4 + k % 4) * 4
                e += sum((src[p + c] - got[p + c]) ** 2 for c in range(4))
            out.append(e)
    return out


def main():
    folder = Path(sys.argv[1])
    failures = []
    results = {}
    for dds in sorted(folder.glob("*.dds")):
        name = dds.stem
        w, h, src = load_source(dds.with_suffix(".rgba"))
        got, size = decode(dds)
        if size != (w, h):
            failures.append(f"{name}: size {size} != {(w, h)}")
            continue
        results[name] = (src, got)
        err_file = dds.with_suffix(".err")
        if err_file.exists():
            claimed = [int(v) for v in err_file.read_text().split()]
            decoded = block_errors(src, got, w, h)
            wrong = [i for i, (a, b) in enumerate(zip(claimed, decoded)) if a != b]
            if len(claimed) != len(decoded) or wrong:
                failures.append(f"{name}: encoder's block errors differ from the decode at blocks {wrong[:8]}")
        if name in MODES_USED:
            modes = block_modes(dds.read_bytes())
            print(f"{name}: modes {sorted(modes)}")
            if not MODES_USED[name] <= modes:
                failures.append(f"{name}: modes {sorted(modes)} lack {sorted(MODES_USED[name] - modes)}")
        value = psnr(src, got)
        print(f"{name}: {value:.2f} dB")
        floor = PSNR_FLOORS.get(name)
        if floor is not None and value < floor:
            failures.append(f"{name}: {value:.2f} dB below {floor}")

    # Uniform tiles: every pixel within 1 of its colour, and the whole tile one colour.
    if "uniform" in results:
        src, got = results["uniform"]
        for i in range(0, len(src), 4):
            if any(abs(src[i + c] - got[i + c]) > 1 for c in range(4)):
                failures.append(f"uniform: pixel {i // 4} {tuple(got[i:i+4])} for {tuple(src[i:i+4])}")
        for ty in range(4):
            for tx in range(4):
                first = (ty * 4 * 16 + tx * 4) * 4
                for k in range(16):
                    p = ((ty * 4 + k // 4) * 16 + tx * 4 + k % 4) * 4
                    if got[p:p + 4] != got[first:first + 4]:
                        failures.append(f"uniform: tile {ty * 4 + tx} not one colour")
                        break
    else:
        failures.append("uniform: missing")

    # The two-subset form of a two-colour block decodes closer than its mode-6 form.
    if "two_colour" in results and "two_colour_mode6" in results:
        best = sse(*results["two_colour"])
        mode6 = sse(*results["two_colour_mode6"])
        print(f"two_colour: squared error {best} (mode 6: {mode6})")
        if not best < mode6:
            failures.append(f"two_colour: {best} not below mode 6's {mode6}")
    else:
        failures.append("two_colour: missing")

    for name in PSNR_FLOORS:
        if name not in results:
            failures.append(f"{name}: missing")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
