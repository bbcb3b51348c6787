#!/usr/bin/python3
"""Makes a small texture pack for the preparation test and checks the BC7 cache
files it produced with Pillow's own BC7 decoder.

Usage: tex_pack_tool.py make PACK_FOLDER
       tex_pack_tool.py check CACHE_FOLDER PACK_FOLDER
"""
import math
import struct
import sys
from pathlib import Path

from PIL import Image

PSNR_FLOOR = 38.0  # dB over R, G, B and A of level 0 (smooth pictures encode far above this)
PICTURES = {  # file below the pack: (width, height); 64 x 64 is too small for BC7
    "0000000a.png": (128, 128),
    "0000000b.png": (64, 64),
    "sub/0000000c.png": (256, 128),
}


def picture(w, h):
    im = Image.new("RGBA", (w, h))
    im.putdata([((x * 255) // w, (y * 255) // h, ((x + y) * 255) // (w + h), 255 - (x * 64) // w)
                for y in range(h) for x in range(w)])
    return im


def make(pack):
    for name, (w, h) in PICTURES.items():
        path = pack / name
        path.parent.mkdir(parents=True, exist_ok=True)
        picture(w, h).save(path)


def psnr(a, b):
    e = sum((x - y) * (x - y) for x, y in zip(a, b))
    return float("inf") if e == 0 else 10 * math.log10(255 * 255 * len(a) / e)


def check(cache, pack):
    files = sorted(cache.glob("*.bc7"))
    if len(files) != 2:
        sys.exit(f"expected 2 cache files, found {len(files)}")
    by_size = {}
    for f in files:
        data = f.read_bytes()
        magic, w, h, levels, avg = struct.unpack_from("<4sIIII", data)
        if magic != b"TXB7":
            sys.exit(f"{f.name}: bad magic")
        level0 = data[32:32 + (w // 4) * (h // 4) * 16]
        by_size[(w, h)] = Image.frombytes("RGBA", (w, h), level0, "bcn", 7).tobytes()
    for name, size in PICTURES.items():
        if size == (64, 64):
            if size in by_size:
                sys.exit("the 64 x 64 picture must not be compressed")
            continue
        src = Image.open(pack / name).convert("RGBA").tobytes()
        value = psnr(src, by_size[size])
        print(f"{name}: PSNR {value:.1f} dB")
        if value < PSNR_FLOOR:
            sys.exit(f"{name}: PSNR {value:.1f} below {PSNR_FLOOR}")


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(Path(sys.argv[2]))
    else:
        check(Path(sys.argv[2]), Path(sys.argv[3]))
