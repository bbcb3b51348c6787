#!/usr/bin/env python3
"""Writes a small synthetic UMD-style ISO 9660 image for tests.

    make_disc.py --out disc.iso [--serial QXEZ-72940 | --umd-data TEXT]
                 [--file DISC/PATH=HOST/FILE ...] [--text DISC/PATH=TEXT ...]
                 [--volume NAME]

UMD_DATA.BIN goes in the root ("<serial>|0000000000000000|0001|G" unless
--umd-data gives the whole text); every other file lands at its disc path,
usually under PSP_GAME/. The image is written by xorriso with ISO level 2
names, so records carry their ";1" version suffix as on the real discs.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile


def split_pair(arg):
    if "=" not in arg:
        sys.exit(f"make_disc: expected DISC/PATH=VALUE, got {arg!r}")
    path, value = arg.split("=", 1)
    path = path.strip("/")
    if not path or ".." in path.split("/"):
        sys.exit(f"make_disc: bad disc path {path!r}")
    return path, value


def place(stage, disc_path, data):
    host = os.path.join(stage, *disc_path.split("/"))
    os.makedirs(os.path.dirname(host), exist_ok=True)
    with open(host, "wb") as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser(description="Synthetic disc image maker")
    ap.add_argument("--out", required=True)
    ap.add_argument("--serial")
    ap.add_argument("--umd-data")
    ap.add_argument("--file", action="append", default=[])
    ap.add_argument("--text", action="append", default=[])
    ap.add_argument("--volume", default="HALLOWMERE")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as stage:
        if args.umd_data is not None:
            place(stage, "UMD_DATA.BIN", args.umd_data.encode())
        elif args.serial:
            place(stage, "UMD_DATA.BIN", f"{args.serial}|0000000000000000|0001|G".encode())
        for arg in args.file:
            path, host = split_pair(arg)
            with open(host, "rb") as f:
                place(stage, path, f.read())
        for arg in args.text:
            path, text = split_pair(arg)
            place(stage, path, text.encode())
        if not os.listdir(stage):
            os.makedirs(os.path.join(stage, "PSP_GAME"))
        out = os.path.abspath(args.out)
        tmp = out + ".tmp"
        cmd = ["xorriso", "-as", "mkisofs", "-quiet", "-iso-level", "2", "-V", args.volume,
               "-o", tmp, stage]
        if shutil.which("xorriso") is None:
            sys.exit("make_disc: xorriso is not installed")
        done = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if done.returncode != 0:
            sys.exit(f"make_disc: xorriso failed: {done.stderr.strip()}")
        os.replace(tmp, out)


if __name__ == "__main__":
    main()
