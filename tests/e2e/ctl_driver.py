#!/usr/bin/env python3
"""Drives the running program through its file control channel: steps the
demo disc, reads guest memory, takes a BMP shot and compares it with the
frame buffer read back through the channel, saves and loads a state, holds a
button and quits.

Usage: ctl_driver.py CHANNEL_FOLDER SHOT_WINDOWS_PATH SHOT_LINUX_PATH
(CTL_PAUSE: seconds to wait after the first steps)
A reply is waited for as long as the program runs (CTL_PROGRAM_PID names the
process the script started): on a loaded machine a hundred frames can take
minutes, and the script's own time limit ends a program that hangs.
Commands are written to cmd.tmp and renamed to cmd.txt, so the program never
reads half a command; each carries an id of its own.
"""
import os
import struct
import sys
import time

FB_ADDR = 0x04000000
FRAME_BYTES = 512 * 272 * 4  # two frame buffers of stride 512, 8888
STRIDE = 512
WIDTH, HEIGHT = 480, 272
PEEK_MAX = 65536
TIMEOUT_S = 120  # without CTL_PROGRAM_PID
QUIT_ANSWERED = "quit.answered"  # made in the channel folder once quit is answered


def running(pid):
    """Whether the process is there and not a zombie waiting to be reaped."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


class Channel:
    def __init__(self, folder):
        self.folder = folder
        self.next_id = 0
        pid = os.environ.get("CTL_PROGRAM_PID", "")
        self.program = int(pid) if pid.isdigit() else None

    def waiting(self, deadline):
        if self.program is not None:
            return running(self.program)
        return time.time() < deadline

    def send(self, text):
        """Sends one command and returns its reply's words after the id."""
        self.next_id += 1
        cid = "c%d" % self.next_id
        resp = os.path.join(self.folder, "resp.txt")
        tmp = os.path.join(self.folder, "cmd.tmp")
        with open(tmp, "w") as f:
            f.write("%s %s" % (cid, text))
        os.rename(tmp, os.path.join(self.folder, "cmd.txt"))
        deadline = time.time() + TIMEOUT_S
        while True:
            # Asked before the reply is read: a program that replied and then
            # ended still has its reply read.
            waiting = self.waiting(deadline)
            try:
                with open(resp) as f:
                    line = f.read()
            except OSError:
                line = ""
            words = line.split(" ")
            if words[0] == cid:
                if text == "quit" and words[1:2] == ["ok"]:
                    # The program's own end has begun: the script may take
                    # Wine's kill of a slow exit for that end.
                    open(os.path.join(self.folder, QUIT_ANSWERED), "w").close()
                return words[1:]
            if not waiting:
                sys.exit("FAIL: no reply to %r" % text)
            time.sleep(0.005)

    def ok(self, text):
        words = self.send(text)
        if words[0] != "ok":
            sys.exit("FAIL: %r answered %r" % (text, " ".join(words)))
        return int(words[1]), " ".join(words[2:])

    def peek(self, addr, length):
        _, hexed = self.ok("peek %x %d" % (addr, length))
        return bytes.fromhex(hexed)


def read_bmp24(path):
    """The shot as 480 x 272 rows of (r, g, b); a shot of the picture at k times
    that size (a GPU target at a higher resolution) is averaged over k x k blocks."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:2] == b"BM", "not a BMP"
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    k = width // WIDTH
    assert bits == 24 and k >= 1 and width == WIDTH * k and height == -HEIGHT * k, (bits, width, height)
    row_bytes = (width * 3 + 3) & ~3
    full = []
    for y in range(HEIGHT * k):
        row = data[offset + y * row_bytes: offset + y * row_bytes + width * 3]
        full.append([(row[x * 3 + 2], row[x * 3 + 1], row[x * 3]) for x in range(width)])
    if k == 1:
        return full
    n = k * k
    return [[tuple((sum(full[y * k + j][x * k + i][c] for j in range(k) for i in range(k)) + n // 2) // n
                   for c in range(3)) for x in range(WIDTH)] for y in range(HEIGHT)]


def frame_rows(ch, fb):
    raw = b""
    total = (HEIGHT - 1) * STRIDE * 4 + WIDTH * 4
    while len(raw) < total:
        raw += ch.peek(fb + len(raw), min(PEEK_MAX, total - len(raw)))
    return [[(raw[(y * STRIDE + x) * 4], raw[(y * STRIDE + x) * 4 + 1], raw[(y * STRIDE + x) * 4 + 2])
             for x in range(WIDTH)] for y in range(HEIGHT)]


def main():
    folder, shot_win, shot_linux = sys.argv[1:4]
    ch = Channel(folder)
    first, _ = ch.ok("ping")
    again, _ = ch.ok("ping")
    assert again == first, "the game advanced while the channel waited"
    end, _ = ch.ok("step 30")
    assert end == first + 30, (first, end)
    print("stepped to frame", end)
    # A long pause with the game held in the channel: the watchdog's stall.
    time.sleep(float(os.environ.get("CTL_PAUSE", "0")))

    words = ch.send("peek 8800000 65537")
    assert words == ["erro", "uso:", "peek", "ADDR", "LEN"], words
    words = ch.send("peek 1000 4")
    assert words[0] == "erro", words
    assert len(ch.peek(0x08800000, 16)) == 16

    ch.ok("shot " + shot_win)
    shot = read_bmp24(shot_linux)
    lit = sum(1 for row in shot for p in row if p != (0, 0, 0))
    assert lit > WIDTH * HEIGHT // 2, "the shot is mostly black: %d lit pixels" % lit
    buffers = [frame_rows(ch, FB_ADDR), frame_rows(ch, FB_ADDR + FRAME_BYTES)]
    assert shot in buffers, "the shot matches neither frame buffer"
    print("shot matches frame buffer", buffers.index(shot))

    frame, status = ch.ok("save 1")
    assert status == "saved 1", status
    frame, status = ch.ok("load 1")
    assert status == "loaded 1", status
    print("state saved and loaded")

    ch.ok("hold 4000")
    ch.ok("step 3")
    ch.ok("hold 0")
    ch.ok("step 2")
    ch.ok("quit")
    print("quit sent")


if __name__ == "__main__":
    main()
