#!/usr/bin/env python3
"""Muxes an H.264 elementary stream with access-unit delimiters into a PSMF
movie: a 2048-byte PSMF header, then per access unit a pack header, a video
PES packet with the unit and its timestamp (90000 + 3003 per unit), and a
private-stream-1 packet with one ATRAC3plus frame of filler (no ATRAC encoder
exists to make real ones), all padded to 2048-byte packets.
Usage: make_psmf.py CLIP.264 OUT.pmf"""
import struct
import sys


def units(data):
    starts = []
    for i in range(len(data) - 4):
        if data[i:i + 4] == b"\0\0\1\x09":
            starts.append(i - 1 if i > 0 and data[i - 1] == 0 else i)
    return [data[s:e] for s, e in zip(starts, starts[1:] + [len(data)])]


def pts_bytes(pts):
    return bytes([0x21 | ((pts >> 29) & 0x0E), (pts >> 22) & 0xFF, ((pts >> 14) & 0xFE) | 1,
                  (pts >> 7) & 0xFF, ((pts << 1) & 0xFE) | 1])


def pes(stream_id, pts, payload):
    header = pts_bytes(pts) if pts is not None else b""
    return (b"\0\0\1" + bytes([stream_id]) + struct.pack(">H", len(payload) + 3 + len(header)) +
            bytes([0x81, 0x80 if header else 0, len(header)]) + header + payload)


PACK = bytes([0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8])
ATRAC_SIZE_CODE = 0x45  # frames of 0x45 * 8 + 8 = 560 bytes, stereo


def main():
    clip, out = sys.argv[1], sys.argv[2]
    with open(clip, "rb") as f:
        video = units(f.read())
    body = b""
    for k, unit in enumerate(video):
        body += PACK + pes(0xE0, 90000 + 3003 * k, unit)
        frame = bytes([0x0F, 0xD0, (ATRAC_SIZE_CODE >> 8) & 3, ATRAC_SIZE_CODE & 0xFF, 0, 0, 0, 0])
        frame += bytes([k & 0xFF]) * (ATRAC_SIZE_CODE * 8 + 8)
        body += pes(0xBD, 90000 if k == 0 else None, b"\0\0\0\0" + frame)
    body += b"\0\0\1\xB9"
    body += b"\0" * (-len(body) % 2048)
    header = b"PSMF0015" + struct.pack(">II", 2048, len(body))
    header += b"\0" * (2048 - len(header))
    with open(out, "wb") as f:
        f.write(header + body)


if __name__ == "__main__":
    main()
