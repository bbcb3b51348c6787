#!/usr/bin/env python3
"""The include direction check: the source tree passes, and a planted upward
include in a small tree fails with the rule it breaks."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
CHECK = os.path.join(ROOT, "scripts", "check_layers.py")

SERVICE_RULE = "never includes host, swaps, extensions or launcher"
HOST_RULE = "host includes of swaps, extensions and launcher only launcher/dark_kit.h"

# (file below src/, included header, the rule it breaks or None)
CASES = [
    ("hle/savestate.cpp", "host/window_state.h", SERVICE_RULE),
    ("ge/ge_prim.h", "extensions/mods.h", SERVICE_RULE),
    ("audio/mpeg_hd.cpp", "swaps/swap.h", SERVICE_RULE),
    ("gpu/gpu.cpp", "launcher/dark_kit.h", SERVICE_RULE),
    ("host/input.cpp", "swaps/swap.h", HOST_RULE),
    ("host/window_win.cpp", "launcher/launcher.h", HOST_RULE),
    ("host/window_win.cpp", "launcher/dark_kit.h", None),
    ("hle/kernel_threads.cpp", "ge/gpu_targets.h", None),
    ("swaps/swap.cpp", "host/quit.h", None),
    ("extensions/mods.cpp", "launcher/launcher.h", None),
    ("runtime/main.cpp", "launcher/launcher.h", None),
]


def run_check(src_dir):
    done = subprocess.run([sys.executable, "-B", CHECK, src_dir], capture_output=True, text=True)
    return done.returncode, done.stdout


class CheckLayers(unittest.TestCase):
    def test_source_tree_passes(self):
        code, out = run_check(os.path.join(ROOT, "src"))
        self.assertEqual(code, 0, out)

    def test_planted_includes(self):
        for path, header, rule in CASES:
            with self.subTest(path=path, header=header), tempfile.TemporaryDirectory() as src:
                os.makedirs(os.path.join(src, os.path.dirname(path)))
                with open(os.path.join(src, path), "w") as f:
                    f.write('#include <cstdio>\n\n#include "runtime/guest.h"\n#include "%s"\n' % header)
                code, out = run_check(src)
                if rule is None:
                    self.assertEqual(code, 0, out)
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn('src/%s:4: #include "%s"' % (path, header), out)
                    self.assertIn(rule, out)


if __name__ == "__main__":
    unittest.main()
