#!/usr/bin/env python3
"""The guest build's two calling conventions, read from the cross compiler's
assembly of guest/abi_probe.c: with -mabi=eabi the handheld's own (eight
integer arguments in a0-t3, floats from f12, the ninth argument at the
caller's sp, a variadic callee spilling into its own frame); with the default
flags the other one (a fifth argument on the stack, a float after an integer
in a1, a variadic callee writing into the first 16 bytes at its caller's sp).

Also: a placed function longer than the gap to the next placed offset fails
the link (the linker script of --placed, generated for kit_ref).

  test_guest_abi.py [--placed LINKER_SCRIPT CRT0] FLAG...   (the guest build's flags)
"""
import os
import re
import subprocess
import sys

PROBE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "guest", "abi_probe.c")


def functions(flags):
    asm = subprocess.run(["mipsel-linux-gnu-gcc", *flags, "-fno-optimize-sibling-calls", "-S", "-o", "-", PROBE],
                         check=True, capture_output=True, text=True).stdout
    out, name = {}, None
    for line in asm.splitlines():
        m = re.match(r"^(\w+):$", line)
        if m:
            name = m.group(1)
            out[name] = []
        elif name and line.startswith("\t") and not line.startswith("\t."):
            out[name].append(" ".join(line.split("#")[0].split()))
    return out


def placement(lines):
    """Constant -> where it goes: its register at the call (the last load), and
    the stack slots it is stored to, followed in program order."""
    held, regs, slots = {}, {}, {}
    for l in lines:
        m = re.match(r"li (\$\w+),(\d+)$", l)
        if m:
            held[m.group(1)] = int(m.group(2))
            regs[int(m.group(2))] = m.group(1)
            continue
        m = re.match(r"sw (\$\w+),(\d+\(\$sp\))$", l)
        if m and m.group(1) in held:
            slots.setdefault(held[m.group(1)], []).append(m.group(2))
    return regs, slots


def arg_register(lines, value):
    regs, slots = placement(lines)
    return None if value in slots else regs.get(value)


def arg_slot(lines, value):
    return placement(lines)[1].get(value, [None])[0]


def frame_size(lines):
    m = next(re.match(r"addiu \$sp,\$sp,-(\d+)$", l) for l in lines if l.startswith("addiu $sp,$sp,-"))
    return int(m.group(1))


def spill_offsets(lines):
    return sorted(int(m.group(2)) for m in (re.match(r"sw \$(\d+),(\d+)\(\$sp\)$", l) for l in lines)
                  if m and 5 <= int(m.group(1)) <= 11)


def check(flags, eabi):
    fns = functions(flags)
    errors = []

    def expect(cond, what):
        if not cond:
            errors.append(("eabi: " if eabi else "default: ") + what)

    call9, call_if, variadic = fns["call9"], fns["call_if"], fns["variadic"]
    if eabi:
        for i, reg in enumerate(["$4", "$5", "$6", "$7", "$8", "$9", "$10", "$11"]):
            expect(arg_register(call9, 0x101 + i) == reg, "argument %d in %s" % (i + 1, reg))
        expect(arg_slot(call9, 0x109) == "0($sp)", "ninth argument at the caller's sp")
        expect(any(re.match(r"lwc1 \$f12,", l) for l in call_if), "float after an integer in f12")
        size = frame_size(variadic)
        offs = spill_offsets(variadic)
        expect(len(offs) == 7 and all(o < size for o in offs), "variadic spills a1-t3 into its own frame")
    else:
        expect(arg_slot(call9, 0x105) == "16($sp)", "fifth argument on the stack")
        expect(any(re.match(r"lw \$5,", l) for l in call_if), "float after an integer in a1")
        size = frame_size(variadic) if any(l.startswith("addiu $sp,$sp,-") for l in variadic) else 0
        offs = spill_offsets(variadic)
        expect(offs and all(size <= o < size + 16 for o in offs),
               "variadic writes into the first 16 bytes at its caller's sp")
    return errors


# kit_mix grown past the 0x100 bytes it has before kit_fill40's offset.
TOO_LONG = """
typedef unsigned int gu32;
#define STEP(k) s = (s ^ (x * (k))) + (s >> (k % 7)) * (k) + x;
__attribute__((noinline)) gu32 kit_mix(gu32 x) {
  gu32 s = x;
  STEP(3) STEP(5) STEP(7) STEP(11) STEP(13) STEP(17) STEP(19) STEP(23) STEP(29) STEP(31)
  STEP(37) STEP(41) STEP(43) STEP(47) STEP(53) STEP(59) STEP(61) STEP(67) STEP(71) STEP(73)
  return s;
}
gu32 kit_fill40(gu32 x) { return x; }
gu32 kit_outer(gu32 x) { return x; }
gu32 kit_callee(gu32 x) { return x; }
gu32 kit_scale(gu32 x) { return x; }
int main(void) { return kit_mix(1); }
"""


def check_placement(flags, script, crt0):
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "too_long.c")
        with open(src, "w") as f:
            f.write(TOO_LONG)
        r = subprocess.run(["mipsel-linux-gnu-gcc", *flags, "-mabi=eabi", "-ffunction-sections", "-nostdlib",
                            "-static", "-Wl,-q", "-T", script, "-o", os.path.join(tmp, "out.elf"), crt0, src],
                           capture_output=True, text=True)
    if r.returncode == 0 or "cannot move location counter backwards" not in r.stderr:
        return ["placement: a function longer than its gap linked (%s)" % r.stderr.strip()[-200:]]
    return []


def main(args):
    placed = None
    if args[:1] == ["--placed"]:
        placed, args = args[1:3], args[3:]
    flags = args
    errors = check(flags, False) + check(flags + ["-mabi=eabi"], True)
    if placed:
        errors += check_placement(flags, *placed)
    for e in errors:
        print("FAIL:", e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
