#!/usr/bin/env python3
"""Checks that includes between the folders of src/ run one way only.

The services the game calls (runtime, disc, hle, raster, ge, audio, textures,
gpu, interp) sit at the bottom and may use each other; the frame loop (host)
sits above them; swaps, extensions and launcher sit on top. A service never
includes a header of host, swaps, extensions or launcher; host includes of
those only the shared window kit. The start-up file may include anything.

Usage: check_layers.py [SRC_DIR]
Prints each offending include with the rule it breaks and exits 1 when there
is one.
"""
import os
import re
import sys

SERVICES = {"runtime", "disc", "hle", "raster", "ge", "audio", "textures",
            "gpu", "interp"}
ABOVE_SERVICES = {"host", "swaps", "extensions", "launcher"}
ABOVE_HOST = {"swaps", "extensions", "launcher"}
WINDOW_KIT = "launcher/dark_kit.h"
COMPOSITION_ROOT = "runtime/main.cpp"

# Files below src/ allowed to include upward, each with its reason. Keep it
# empty where possible.
ALLOWED = {}

INCLUDE_RE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/([^"]+)"')
SOURCE_ENDINGS = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")


def rule_broken(file_folder, header):
    """Returns the rule that an include of `header` from `file_folder` breaks, or None."""
    target = header.split("/", 1)[0]
    if file_folder in SERVICES and target in ABOVE_SERVICES:
        return "a service (%s) never includes host, swaps, extensions or launcher" % file_folder
    if file_folder == "host" and target in ABOVE_HOST and header != WINDOW_KIT:
        return "host includes of swaps, extensions and launcher only %s" % WINDOW_KIT
    return None


def offending_includes(src_dir):
    """Yields (file, line number, header, rule) for every include that runs upward."""
    for folder, _, names in sorted(os.walk(src_dir)):
        for name in sorted(names):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, src_dir).replace(os.sep, "/")
            if rel == COMPOSITION_ROOT or "/" not in rel:
                continue
            file_folder = rel.split("/", 1)[0]
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE_RE.match(line)
                    if not match:
                        continue
                    header = match.group(1) + "/" + match.group(2)
                    rule = rule_broken(file_folder, header)
                    if rule and rel not in ALLOWED:
                        yield rel, number, header, rule


def main(args):
    src_dir = args[0] if args else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "src")
    if not os.path.isdir(src_dir):
        print("check_layers: no folder %s" % src_dir)
        return 2
    found = list(offending_includes(src_dir))
    for rel, number, header, rule in found:
        print('src/%s:%d: #include "%s": %s' % (rel, number, header, rule))
    print("check_layers: %d upward include(s)" % len(found))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
