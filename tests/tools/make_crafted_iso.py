#!/usr/bin/env python3
"""Writes small ISO 9660 images byte by byte, for disc layouts xorriso will not
produce: explicit sector placement, files sharing sectors, names Windows
reserves, unsafe identifiers and damaged directory records.

    make_crafted_iso.py --case NAME --out image.iso
    make_crafted_iso.py --list
"""
import argparse
import os
import struct
import sys

SECTOR = 2048
SERIAL_TEXT = b"QXEZ-72940|0000000000000000|0001|G"


def pattern(seed, size):
    return bytes((seed * 31 + i * 7 + (i >> 8)) & 0xFF or 1 for i in range(size))


class File:
    def __init__(self, name, data=b"", sector=None, size=None):
        self.name = name if isinstance(name, bytes) else (name + ";1").encode()
        self.data = data
        self.sector = sector
        self.size = len(data) if size is None else size
        self.is_dir = False


class Dir:
    def __init__(self, name, children=(), sector=None, size=None, post=None, extra_sectors=0):
        self.name = name if isinstance(name, bytes) else name.encode()
        self.extra_sectors = extra_sectors
        self.children = list(children)
        self.sector = sector
        self.size = size          # recorded length override (the parent's record)
        self.post = post          # bytes -> bytes, applied to the finished directory
        self.is_dir = True
        self.parent = None


def record(ident, sector, size, is_dir, rec_len=None, ident_len=None):
    n = len(ident)
    length = 33 + n + (1 if n % 2 == 0 else 0)
    r = bytearray(length)
    r[0] = length if rec_len is None else rec_len
    struct.pack_into("<I", r, 2, sector)
    struct.pack_into(">I", r, 6, sector)
    struct.pack_into("<I", r, 10, size & 0xFFFFFFFF)
    struct.pack_into(">I", r, 14, size & 0xFFFFFFFF)
    r[25] = 2 if is_dir else 0
    struct.pack_into("<H", r, 28, 1)
    struct.pack_into(">H", r, 30, 1)
    r[32] = n if ident_len is None else ident_len
    r[33:33 + n] = ident
    return bytes(r)


def pack_records(records):
    out = bytearray()
    for r in records:
        room = SECTOR - len(out) % SECTOR
        if len(r) > room:
            out += bytes(room)
        out += r
    if len(out) % SECTOR:
        out += bytes(SECTOR - len(out) % SECTOR)
    return bytes(out)


class Image:
    def __init__(self, root, extra=None, tail=b""):
        self.root = root
        self.extra = extra or {}   # sector -> bytes placed there (gap data)
        self.tail = tail           # bytes after the last whole sector
        self.data = bytearray()

    def put(self, sector, data):
        end = sector * SECTOR + len(data)
        if len(self.data) < end:
            self.data += bytes(end - len(self.data))
        self.data[sector * SECTOR:end] = data

    def dir_bytes_len(self, d):
        recs = [record(b"\x00", 0, 0, True), record(b"\x01", 0, 0, True)]
        recs += [record(c.name, 0, 0, c.is_dir) for c in d.children]
        return len(pack_records(recs)) + d.extra_sectors * SECTOR

    def allocate(self):
        used = set(range(0, 18)) | set(self.extra)
        nxt = [18]

        def take(count, fixed):
            if fixed is not None:
                return fixed
            while any(s in used for s in range(nxt[0], nxt[0] + count)):
                nxt[0] += 1
            start = nxt[0]
            used.update(range(start, start + count))
            nxt[0] += count
            return start

        dirs, files = [], []

        def visit(d):
            dirs.append(d)
            for c in d.children:
                if c.is_dir:
                    c.parent = d
                    visit(c)
                else:
                    files.append(c)

        self.root.parent = self.root
        visit(self.root)
        for d in dirs:
            d.length = self.dir_bytes_len(d)
            d.sector = take(d.length // SECTOR, d.sector)
        for f in files:
            if f.sector is not None:
                used.update(range(f.sector, f.sector + max(1, -(-len(f.data) // SECTOR))))
        for f in files:
            f.sector = take(max(1, -(-len(f.data) // SECTOR)), f.sector)
        return dirs, files

    def build(self):
        dirs, files = self.allocate()
        for d in dirs:
            recs = [record(b"\x00", d.sector, d.length, True),
                    record(b"\x01", d.parent.sector, d.parent.length, True)]
            for c in d.children:
                size = c.size if not c.is_dir else (c.size if c.size is not None else c.length)
                recs.append(record(c.name, c.sector, size, c.is_dir))
            body = pack_records(recs)
            if d.post:
                body = d.post(body)
            self.put(d.sector, body)
        for f in files:
            if f.data:
                self.put(f.sector, f.data)
        for sector, data in self.extra.items():
            self.put(sector, data)
        if len(self.data) % SECTOR:
            self.data += bytes(SECTOR - len(self.data) % SECTOR)
        total = len(self.data) // SECTOR
        pvd = bytearray(SECTOR)
        pvd[0] = 1
        pvd[1:6] = b"CD001"
        pvd[6] = 1
        pvd[40:72] = b"CRAFTED".ljust(32)
        struct.pack_into("<I", pvd, 80, total)
        struct.pack_into(">I", pvd, 84, total)
        struct.pack_into("<H", pvd, 128, SECTOR)
        struct.pack_into(">H", pvd, 130, SECTOR)
        pvd[156:156 + 34] = record(b"\x00", self.root.sector, self.root.length, True)
        self.put(16, bytes(pvd))
        term = bytearray(SECTOR)
        term[0] = 255
        term[1:6] = b"CD001"
        term[6] = 1
        self.put(17, bytes(term))
        return bytes(self.data) + self.tail


def psp_game(*usrdir, sysdir_extra=(), post=None, extra_sectors=0):
    return Dir("PSP_GAME", [
        File("PARAM.SFO", b"\0PSF" + pattern(1, 60)),
        Dir("SYSDIR", [File("BOOT.BIN", pattern(2, 3000))] + list(sysdir_extra)),
        Dir("USRDIR", list(usrdir)),
    ], post=post, extra_sectors=extra_sectors)


def umd_data():
    return File("UMD_DATA.BIN", SERIAL_TEXT)


def case_standard():
    # Non-zero gap sectors in the system area and between files; a partial last sector.
    root = Dir("", [psp_game(File("DATA.BIN", pattern(3, 5000)), Dir("MOVIE")), umd_data()])
    return Image(root, extra={2: b"SYSTEM AREA", 40: b"\x01GAP", 41: b"\x02GAP"}, tail=b"T" * 100)


def case_usrdir_only():
    root = Dir("", [Dir("PSP_GAME", [Dir("USRDIR", [File("DATA.BIN", pattern(4, 2048))])]), umd_data()])
    return Image(root)


def case_sharing():
    # Empty files come first in walk order at the first sector of real files, and
    # a file starts inside another one's sectors.
    data = pattern(5, 5 * SECTOR + 300)
    usr = [
        File("A_EMPTY.BIN", b"", sector=60),
        File("DATA.BIN", data, sector=60),
        File("INNER.BIN", data[2 * SECTOR:4 * SECTOR], sector=62),
        File("ZERO.BIN", b"", sector=500),
    ]
    root = Dir("", [File("0EMPTY.BIN", b"", sector=70), psp_game(*usr),
                    File("UMD_DATA.BIN", SERIAL_TEXT, sector=70)])
    return Image(root)


def case_reserved():
    usr = [File("AUX", pattern(6, 100)), File("CON.TXT", pattern(7, 200)), File(b"TRAIL.;1", pattern(8, 300)),
           Dir("NUL", [File("X.BIN", pattern(9, 50))])]
    return Image(Dir("", [psp_game(*usr), umd_data()]))


def unsafe(ident):
    def make():
        return Image(Dir("", [psp_game(File("DATA.BIN", pattern(3, 100)), File(ident, pattern(10, 100))),
                              umd_data()]))
    return make


def damage_after(name, how):
    """Damages the directory right after the record named `name`."""
    def post(body):
        body = bytearray(body)
        at = body.find(name) - 33
        at += body[at]
        return bytes(how(body, at))
    return post


def zero_then_next_sector(body, at):
    # A zero length byte mid-sector: the rest of the sector is padding, and the
    # records moved to the next sector are still found.
    rest = bytes(body[at:at + (SECTOR - at)]).rstrip(b"\0")
    body[at:SECTOR] = bytes(SECTOR - at)
    return bytes(body[:SECTOR]) + rest + bytes(SECTOR - len(rest))


def length_33(body, at):
    body[at] = 33
    return body


def case_zero_mid_sector():
    return Image(Dir("", [psp_game(File("DATA.BIN", pattern(3, 100)),
                                   post=damage_after(b"PARAM.SFO;1", zero_then_next_sector), extra_sectors=1),
                          umd_data()]))


def case_length_33():
    return Image(Dir("", [psp_game(File("DATA.BIN", pattern(3, 100)),
                                   post=damage_after(b"PARAM.SFO;1", length_33)), umd_data()]))


def case_overrun_ident():
    def overrun(body):
        body = bytearray(body)
        at = body.find(b"USRDIR") - 33
        at += body[at]
        body[at:at + 40] = record(b"X" * 6, 30, 10, False, rec_len=40, ident_len=250)[:40]
        return bytes(body)
    root = Dir("", [psp_game(File("DATA.BIN", pattern(3, 100)), post=overrun), umd_data()])
    return Image(root)


def case_huge_dir():
    return Image(Dir("", [psp_game(File("DATA.BIN", pattern(3, 100)), Dir("BIG", size=0xFFFFF000)), umd_data()]))


def case_file_past_end():
    return Image(Dir("", [psp_game(File("GONE.BIN", b"", sector=9000, size=4096)), umd_data()]))


def case_self_loop():
    # Two subdirectories that are the directory itself: a tree without end.
    def loop(body):
        body = bytearray(body)
        me = struct.unpack_from("<I", body, 2)[0]
        for name in (b"LOOPA", b"LOOPB"):
            struct.pack_into("<I", body, body.find(name) - 33 + 2, me)
        return bytes(body)
    return Image(Dir("", [psp_game(), umd_data(), Dir("LOOP", [Dir("LOOPA"), Dir("LOOPB")], post=loop)]))


def case_deep():
    d = Dir("D34", [File("DEEP.BIN", pattern(11, 10))])
    for i in range(33, 0, -1):
        d = Dir("D%d" % i, [d])
    return Image(Dir("", [d, psp_game(), umd_data()]))


def name_clash(first, second):
    """Two names that one host file would hold."""
    def make():
        return Image(Dir("", [psp_game(File(first, pattern(3, 100)), File(second, pattern(4, 90))), umd_data()]))
    return make


CASES = {
    "standard": case_standard,
    "usrdir_only": case_usrdir_only,
    "sharing": case_sharing,
    "reserved": case_reserved,
    "slash": unsafe(b"A/B.BIN;1"),
    "backslash": unsafe(b"..\\EVIL.BIN;1"),
    "colon": unsafe(b"C:EVIL.BIN;1"),
    "drive_abs": unsafe(b"C:\\EVIL.BIN;1"),
    "dotdot": unsafe(b"..;1"),
    "empty_name": unsafe(b";1"),
    "control_char": unsafe(b"A\x01B.BIN;1"),
    "less_than": unsafe(b"A<B.BIN;1"),
    "greater_than": unsafe(b"A>B.BIN;1"),
    "quote": unsafe(b'A"B.BIN;1'),
    "pipe": unsafe(b"A|B.BIN;1"),
    "question": unsafe(b"A?B.BIN;1"),
    "star": unsafe(b"A*B.BIN;1"),
    "zero_mid_sector": case_zero_mid_sector,
    "length_33": case_length_33,
    "overrun_ident": case_overrun_ident,
    "huge_dir": case_huge_dir,
    "file_past_end": case_file_past_end,
    "self_loop": case_self_loop,
    "deep": case_deep,
    "case_clash": name_clash(b"DATA.BIN;1", b"data.bin;1"),
    "utf8_clash": name_clash(b"\xff.BIN;1", b"\xfe.BIN;1"),
}


def main():
    ap = argparse.ArgumentParser(description="Crafted ISO 9660 images for tests")
    ap.add_argument("--case")
    ap.add_argument("--out")
    ap.add_argument("--list", action="store_true")
    args = ap.parse_args()
    if args.list:
        print("\n".join(CASES))
        return
    if args.case not in CASES or not args.out:
        sys.exit("make_crafted_iso: need --case NAME --out PATH; cases: " + " ".join(CASES))
    data = CASES[args.case]().build()
    with open(args.out + ".tmp", "wb") as f:
        f.write(data)
    os.replace(args.out + ".tmp", args.out)


if __name__ == "__main__":
    main()
