#!/usr/bin/env python3
"""Throughput of the stand-in translator on synthetic modules of about 0.3, 3
and 6 MB of MIPS code, built with the guest toolchain (mipsel gcc, the guest
SDK, pack_module.py): MB of code per second and bytes of C per byte of code.
The code is shaped like a game's: calls between functions, loops, and dense
switches compiled to jump tables (relocated code addresses in data).

  bench/translator_bench.py [MB ...]      (default 0.3 3 6; needs mipsel-linux-gnu-gcc)

Not a test: run on demand. Modules are cached in $TMPDIR/hm_translator_bench.
"""
import os
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tools", "translator"))

from build_modules import translate_module  # noqa: E402

SDK = os.path.join(ROOT, "tests", "guest", "sdk")
CFLAGS = ["-march=mips32r2", "-mno-abicalls", "-fno-pic", "-G0", "-msingle-float", "-O2", "-ffreestanding",
          "-fno-math-errno", "-fno-if-conversion", "-fno-if-conversion2"]
BASE = 0x08804000
FUNCTIONS_PER_FILE = 400
BYTES_PER_FUNCTION = 345  # measured for the shape below; sizes are reported as built


def function_source(i):
    """One function: a loop over a dense switch (a jump table) that calls earlier functions."""
    callee = "f%d(r, k)" % (i - 1) if i else "r + k"
    far = "f%d(k, r)" % (i // 2) if i > 1 else "k"
    return """unsigned f%(i)d(unsigned a, unsigned b) {
  unsigned r = a ^ 0x%(salt)08xu;
  for (unsigned k = 0; k < (b & 15u); k++) {
    switch ((r + k) %% 9u) {
      case 0: r += %(callee)s; break;
      case 1: r ^= r >> %(sh)d; break;
      case 2: r *= 0x%(mul)xu; break;
      case 3: r -= k * 7u; break;
      case 4: r += %(far)s; break;
      case 5: r = (r << 3) | (r >> 29); break;
      case 6: r += 1000u + k; /* falls through */
      case 7: r ^= k * 0x9E37u; break;
      default: r += %(i)du; break;
    }
  }
  return r;
}
""" % {"i": i, "salt": (i * 2654435761) & 0xFFFFFFFF, "callee": callee, "far": far, "sh": 1 + i % 13,
       "mul": 3 + 2 * (i % 50)}


def build_module(megabytes, work):
    """Packs a module of about this many MB of code; returns the .prx bytes (cached)."""
    count = max(1, int(megabytes * 1e6 / BYTES_PER_FUNCTION))
    prx = os.path.join(work, "synthetic_%d.prx" % count)
    if os.path.exists(prx):
        with open(prx, "rb") as f:
            return f.read()
    sources = []
    for first in range(0, count, FUNCTIONS_PER_FILE):
        last = min(count, first + FUNCTIONS_PER_FILE)
        path = os.path.join(work, "part_%d_%d.c" % (count, first))
        with open(path, "w") as f:
            f.write("".join("unsigned f%d(unsigned, unsigned);\n" % i for i in range(last)))
            f.write("".join(function_source(i) for i in range(first, last)))
        sources.append(path)
    main = os.path.join(work, "main_%d.c" % count)
    with open(main, "w") as f:
        f.write('#include "guest_module.h"\nunsigned f%d(unsigned, unsigned);\n' % (count - 1))
        f.write('GUEST_MODULE_INFO("Synthetic");\nint main(void) { return (int)f%d(1, 2); }\n' % (count - 1))
    objects = []
    procs = []
    for src in sources + [main]:
        obj = src[:-2] + ".o"
        objects.append(obj)
        procs.append(subprocess.Popen(["mipsel-linux-gnu-gcc"] + CFLAGS + ["-I", SDK, "-c", src, "-o", obj]))
        if len(procs) >= 3:
            if procs.pop(0).wait():
                raise SystemExit("compiling failed")
    if any(p.wait() for p in procs):
        raise SystemExit("compiling failed")
    elf = prx[:-4] + ".elf"
    subprocess.check_call(["mipsel-linux-gnu-gcc"] + CFLAGS + ["-nostdlib", "-static", "-Wl,-q", "-Wl,--build-id=none",
                           "-T", os.path.join(SDK, "guest.ld"), "-o", elf, os.path.join(SDK, "crt0.S")] + objects)
    subprocess.check_call([sys.executable, os.path.join(ROOT, "tests", "guest", "pack_module.py"), elf, prx])
    with open(prx, "rb") as f:
        return f.read()


def code_bytes(data):
    """Size of the loaded segment (what the translator reads as code and data)."""
    import struct
    phoff = struct.unpack_from("<I", data, 28)[0]
    return struct.unpack_from("<I", data, phoff + 16)[0]


def main(sizes):
    work = os.path.join(tempfile.gettempdir(), "hm_translator_bench")
    os.makedirs(work, exist_ok=True)
    print("%8s %10s %10s %9s %12s" % ("module", "seconds", "MB/s", "C bytes", "C per MIPS"))
    rates = []
    for mb in sizes:
        data = build_module(mb, work)
        size = code_bytes(data)
        start = time.perf_counter()
        source = translate_module("BENCH", "USRDIR/BENCH.PRX", data, BASE, {})
        seconds = time.perf_counter() - start
        rate = size / 1e6 / seconds
        rates.append(rate)
        print("%6.2fMB %10.2f %10.3f %9.1fM %12.1f" % (size / 1e6, seconds, rate, len(source) / 1e6,
                                                     len(source) / size), flush=True)
    if len(rates) > 1:
        print("throughput at the largest size / at the smallest: %.2f (1.00 is linear time)" % (rates[-1] / rates[0]))


if __name__ == "__main__":
    main([float(a) for a in sys.argv[1:]] or [0.3, 3.0, 6.0])
