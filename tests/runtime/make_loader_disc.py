#!/usr/bin/env python3
"""Writes the module loader's test disc: small byte-built relocatable modules.

    make_loader_disc.py OUT.iso

USRDIR/OVL.PRX   memsz 0x100; type 2, two HI16 and one LO16 relocations
USRDIR/BAD.PRX   a relocation of the unknown type 3
USRDIR/SIZE.PRX  memsz 0x200 (the compiled module expects 0x100)
USRDIR/module/fw.prx  a firmware file (never compiled), and aa.prx listed before it
SYSDIR/BOOT.BIN  memsz 0x100; a system text as a whole UTF-16 string after a zero word
USRDIR/DATA.BIN  a data file of 1792 bytes, for the mods' start on a real disc
"""
import os
import struct
import subprocess
import sys
import tempfile


def elf(words, memsz, relocs):
    body = bytearray(0x700)
    body[0:4] = b"\x7fELF"
    struct.pack_into("<III", body, 28, 52, 0x600, 0)
    struct.pack_into("<HH", body, 46, 40, 2)
    struct.pack_into("<IIIII", body, 52, 1, 0x100, 0, 0x80000020, len(words) * 4)
    struct.pack_into("<I", body, 52 + 20, memsz)
    for i, w in enumerate(words):
        struct.pack_into("<I", body, 0x100 + i * 4, w)
    for i, (off, typ) in enumerate(relocs):
        struct.pack_into("<II", body, 0x400 + i * 8, off, typ)
    struct.pack_into("<I", body, 0x600 + 40 + 4, 0x700000A0)
    struct.pack_into("<II", body, 0x600 + 40 + 16, 0x400, len(relocs) * 8)
    return bytes(body)


def text_words(text):
    data = text.encode("utf-16-le") + b"\0\0"
    data += b"\0" * (-len(data) % 4)
    return [0] + [int.from_bytes(data[i:i + 4], "little") for i in range(0, len(data), 4)]


def main():
    out = sys.argv[1]
    files = {
        "USRDIR/OVL.PRX": elf([0x10, 0x3C010000, 0x3C020001, 0x24218000], 0x100,
                              [(0, 2), (4, 5), (8, 5), (12, 6)]),
        "USRDIR/BAD.PRX": elf([0], 0x100, [(0, 3)]),
        "USRDIR/SIZE.PRX": elf([0], 0x200, []),
        "USRDIR/module/aa.prx": b"another firmware" * 200,  # listed first: the sector picks the file
        "USRDIR/module/fw.prx": b"firmware" * 300,
        "USRDIR/DATA.BIN": bytes(range(256)) * 7,
        "SYSDIR/BOOT.BIN": elf(text_words("A Memory Stick%c has not been inserted."), 0x100, []),
    }
    maker = os.path.join(os.path.dirname(__file__), "..", "tools", "make_disc.py")
    with tempfile.TemporaryDirectory() as tmp:
        args = [sys.executable, maker, "--out", out, "--serial", "QXEZ-72940"]
        for path, data in files.items():
            host = os.path.join(tmp, path.replace("/", "_"))
            with open(host, "wb") as f:
                f.write(data)
            args += ["--file", f"PSP_GAME/{path}={host}"]
        subprocess.run(args, check=True)


if __name__ == "__main__":
    main()
