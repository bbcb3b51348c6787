#!/usr/bin/env python3
"""A save state with the GPU renderer on: the frame after the saved one, shot
before and after loading the state, must be the same picture.

Usage: gpu_state_driver.py CHANNEL_FOLDER SHOT_WINDOWS_PREFIX SHOT_LINUX_PREFIX
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ctl_driver import Channel, read_bmp24  # noqa: E402

TOLERANCE = 12


# The corner notice (top right) says the state was saved in the first shot and
# loaded in the second: its text is not part of the frame compared.
def in_notice(x, y):
    return x >= 340 and y < 45


def main():
    folder, win_prefix, linux_prefix = sys.argv[1:4]
    ch = Channel(folder)
    ch.ok("step 30")
    _, status = ch.ok("save 1")
    assert status == "saved 1", status
    ch.ok("step 1")
    ch.ok("shot " + win_prefix + "_a.bmp")
    ch.ok("step 10")
    _, status = ch.ok("load 1")
    assert status == "loaded 1", status
    ch.ok("step 1")
    ch.ok("shot " + win_prefix + "_b.bmp")
    a = read_bmp24(linux_prefix + "_a.bmp")
    b = read_bmp24(linux_prefix + "_b.bmp")
    off = sum(1 for y, (ra, rb) in enumerate(zip(a, b)) for x, (pa, pb) in enumerate(zip(ra, rb))
              if not in_notice(x, y) and max(abs(u - v) for u, v in zip(pa, pb)) > TOLERANCE)
    lit = sum(1 for row in a for p in row if p != (0, 0, 0))
    print("frames after the state: %d pixels differ, %d lit" % (off, lit))
    assert lit > len(a) * len(a[0]) // 2, "the shot is mostly black"
    assert off <= 200, "the loaded state shows another frame"
    ch.ok("quit")


main()
