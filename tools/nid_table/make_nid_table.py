#!/usr/bin/env python3
"""Writes the translator's NID -> name table from the system function names the
program registers: every string literal in src/ that looks like one ("sce...")
plus the names listed in extra_names.txt. A user-library NID is the first four
bytes of the name's SHA-1, little-endian. The output is sorted, so the same
sources always give the same bytes.

  make_nid_table.py SRC_DIR EXTRA_NAMES OUT
"""
import hashlib
import os
import re
import sys

NAME = re.compile(rb'"(sce[A-Z][A-Za-z0-9_]{2,63})"')


def nid(name):
    return int.from_bytes(hashlib.sha1(name.encode()).digest()[:4], "little")


def names_in(src):
    found = set()
    for folder, dirs, files in os.walk(src):
        dirs.sort()
        for f in sorted(files):
            if f.endswith((".cpp", ".h", ".c")):
                with open(os.path.join(folder, f), "rb") as fh:
                    found.update(m.decode() for m in NAME.findall(fh.read()))
    return found


def main(src, extra, out):
    names = names_in(src)
    with open(extra, "r", encoding="utf-8") as f:
        names.update(line.strip() for line in f if line.strip() and not line.startswith("#"))
    table = {}
    for name in sorted(names):
        n = nid(name)
        if n in table and table[n] != name:
            print("make_nid_table: %s and %s share NID %08X" % (table[n], name, n))
            return 1
        table[n] = name
    text = "".join("%08X\t%s\n" % (n, table[n]) for n in sorted(table))
    with open(out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
