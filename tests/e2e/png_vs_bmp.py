"""Decodes a PNG (8-bit RGB or RGBA, not interlaced) with zlib alone and compares
its colours with a 24-bit top-down BMP; prints the size and exits 1 on a difference.
Usage: png_vs_bmp.py IMAGE.png IMAGE.bmp"""
import struct
import sys
import zlib


def png_rgb(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, head = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            head = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = head
    assert depth == 8 and colour in (2, 6) and interlace == 0, head
    bpp = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * bpp
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def bmp_rgb(path):
    data = open(path, "rb").read()
    offset, width, height = struct.unpack("<I", data[10:14])[0], *struct.unpack("<ii", data[18:26])
    height, stride = abs(height), (width * 3 + 3) & ~3
    return width, height, [[(data[offset + y * stride + x * 3 + 2], data[offset + y * stride + x * 3 + 1],
                             data[offset + y * stride + x * 3]) for x in range(width)] for y in range(height)]


pw, ph, prow = png_rgb(sys.argv[1])
bw, bh, brow = bmp_rgb(sys.argv[2])
if (pw, ph) != (bw, bh) or prow != brow:
    print(f"differ: png {pw}x{ph}, bmp {bw}x{bh}")
    sys.exit(1)
print(f"{pw}x{ph}")
