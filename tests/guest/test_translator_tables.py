#!/usr/bin/env python3
"""The stand-in translator's own tables: every instruction encoding it
translates (and some it must leave to psp_unimpl), and module images built
byte by byte (relocation types, where the module information lies)."""
import os
import struct
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "translator"))

from mips_to_c import Insn, simple  # noqa: E402
from prx_image import Image, TranslateError, imports, module_info  # noqa: E402

PC = 0x08804000


def r_type(op, rs=4, rt=5, rd=6, sa=0, fn=0):
    return (op << 26) | (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | fn


def i_type(op, rs=4, rt=5, imm=0x10):
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF)


def special(fn, **kw):
    return r_type(0, fn=fn, **kw)


def cop1(fmt, fn=0, **kw):
    return r_type(17, rs=fmt, fn=fn, **kw)


# Every encoding the translator accepts, by family (control transfers included).
ACCEPTED = [
    # SPECIAL
    ("sll", special(0, sa=3)), ("srl", special(2, rs=0, sa=3)), ("rotr", special(2, rs=1, sa=3)),
    ("sra", special(3, sa=3)), ("sllv", special(4)), ("srlv", special(6)), ("rotrv", special(6, sa=1)),
    ("srav", special(7)), ("jr", special(8, rt=0, rd=0)), ("jr ra", special(8, rs=31, rt=0, rd=0)),
    ("jalr", special(9, rt=0, rd=31)), ("movz", special(10)), ("movn", special(11)),
    ("syscall", special(12, rs=0, rt=0, rd=0x1F)), ("break", special(13)), ("sync", special(15, rs=0, rt=0, rd=0)),
    ("mfhi", special(16)), ("mthi", special(17)), ("mflo", special(18)), ("mtlo", special(19)),
    ("clz", special(22)), ("clo", special(23)), ("mult", special(24)), ("multu", special(25)),
    ("div", special(26)), ("divu", special(27)), ("madd", special(28)), ("maddu", special(29)),
    ("add", special(32)), ("addu", special(33)), ("sub", special(34)), ("subu", special(35)),
    ("and", special(36)), ("or", special(37)), ("xor", special(38)), ("nor", special(39)),
    ("slt", special(42)), ("sltu", special(43)), ("max", special(44)), ("min", special(45)),
    ("msub", special(46)), ("msubu", special(47)), ("tge", special(48)), ("tgeu", special(49)),
    ("tlt", special(50)), ("tltu", special(51)), ("teq", special(52)), ("tne", special(54)),
    # REGIMM branches
    ("bltz", i_type(1, rt=0)), ("bgez", i_type(1, rt=1)), ("bltzl", i_type(1, rt=2)), ("bgezl", i_type(1, rt=3)),
    ("bltzal", i_type(1, rt=16)), ("bgezal", i_type(1, rt=17)), ("bltzall", i_type(1, rt=18)),
    ("bgezall", i_type(1, rt=19)),
    # Jumps, branches, immediates
    ("j", (2 << 26) | 0x100), ("jal", (3 << 26) | 0x100), ("beq", i_type(4)), ("bne", i_type(5)),
    ("blez", i_type(6, rt=0)), ("bgtz", i_type(7, rt=0)), ("addi", i_type(8)), ("addiu", i_type(9)),
    ("slti", i_type(10)), ("sltiu", i_type(11)), ("andi", i_type(12)), ("ori", i_type(13)), ("xori", i_type(14)),
    ("lui", i_type(15, rs=0)), ("beql", i_type(20)), ("bnel", i_type(21)), ("blezl", i_type(22, rt=0)),
    ("bgtzl", i_type(23, rt=0)),
    # FPU
    ("mfc1", cop1(0)), ("cfc1", cop1(2, rd=31)), ("mtc1", cop1(4)), ("ctc1", cop1(6, rd=31)),
    ("bc1f", i_type(17, rs=8, rt=0)), ("bc1t", i_type(17, rs=8, rt=1)), ("bc1fl", i_type(17, rs=8, rt=2)),
    ("bc1tl", i_type(17, rs=8, rt=3)),
    ("add.s", cop1(16, 0)), ("sub.s", cop1(16, 1)), ("mul.s", cop1(16, 2)), ("div.s", cop1(16, 3)),
    ("sqrt.s", cop1(16, 4)), ("abs.s", cop1(16, 5)), ("mov.s", cop1(16, 6)), ("neg.s", cop1(16, 7)),
    ("round.w.s", cop1(16, 12)), ("trunc.w.s", cop1(16, 13)), ("ceil.w.s", cop1(16, 14)),
    ("floor.w.s", cop1(16, 15)), ("cvt.w.s", cop1(16, 36)), ("cvt.s.w", cop1(20, 32)),
] + [("c.%d.s" % cond, cop1(16, 48 + cond)) for cond in range(16)] + [
    # Vector unit: its branches, and everything vfpu_exec runs
    ("bvf", i_type(18, rs=8, rt=0)), ("bvt", i_type(18, rs=8, rt=1)), ("bvfl", i_type(18, rs=8, rt=2)),
    ("bvtl", i_type(18, rs=8, rt=3)), ("mfv", r_type(18, rs=3)), ("mtv", r_type(18, rs=7)),
    ("vfpu0", r_type(24)), ("vfpu1", r_type(25)), ("vfpu3", r_type(27)), ("vfpu4", r_type(52)),
    ("vfpu5", r_type(55)), ("vfpu6", r_type(60)), ("vfpu7", r_type(63)),
    # SPECIAL2: MIPS32 forms and the interrupt-control pair
    ("madd (r2)", r_type(28, fn=0, rd=0)), ("maddu (r2)", r_type(28, fn=1, rd=0)), ("mul", r_type(28, fn=2)),
    ("msub (r2)", r_type(28, fn=4, rd=0)), ("msubu (r2)", r_type(28, fn=5, rd=0)), ("clz (r2)", r_type(28, fn=32)),
    ("clo (r2)", r_type(28, fn=33)), ("sdbbp", r_type(28, fn=63)),
    ("mfic", 0x70000024 | (8 << 16)), ("mtic", 0x70000026 | (8 << 16)),
    # SPECIAL3
    ("ext", r_type(31, rd=6, sa=3, fn=0)), ("ins", r_type(31, rd=10, sa=3, fn=4)),
    ("wsbh", r_type(31, rs=0, sa=2, fn=32)), ("wsbw", r_type(31, rs=0, sa=3, fn=32)),
    ("seb", r_type(31, rs=0, sa=16, fn=32)), ("bitrev", r_type(31, rs=0, sa=20, fn=32)),
    ("seh", r_type(31, rs=0, sa=24, fn=32)),
    # Loads and stores
    ("lb", i_type(32)), ("lh", i_type(33)), ("lwl", i_type(34)), ("lw", i_type(35)), ("lbu", i_type(36)),
    ("lhu", i_type(37)), ("lwr", i_type(38)), ("sb", i_type(40)), ("sh", i_type(41)), ("swl", i_type(42)),
    ("sw", i_type(43)), ("swr", i_type(46)), ("cache", i_type(47)), ("ll", i_type(48)), ("lwc1", i_type(49)),
    ("lv.s", i_type(50)), ("pref", i_type(51)), ("lvl.q", i_type(53)), ("lvr.q", i_type(53, imm=0x12)),
    ("lv.q", i_type(54)), ("sc", i_type(56)), ("swc1", i_type(57)), ("sv.s", i_type(58)),
    ("svl.q", i_type(61)), ("svr.q", i_type(61, imm=0x12)), ("sv.q", i_type(62)),
    ("nop", 0),
]

# Encodings the handheld's user code never runs (or that do not exist): left to psp_unimpl.
REFUSED = [
    ("movci", special(1)), ("special 5", special(5)), ("mfc0", r_type(16, rs=0)), ("eret", 0x42000018),
    ("special2 fn 3", r_type(28, fn=3)), ("mfic with rs", 0x70000024 | (1 << 21)),
    ("mtic with rd", 0x70000026 | (1 << 11)), ("bshfl sa 0", r_type(31, rs=0, sa=0, fn=32)),
    ("ins with size below 1", r_type(31, rd=2, sa=3, fn=4)), ("round.l.s", cop1(16, 8)),
    ("cvt.d.s", cop1(16, 33)), ("double fmt", cop1(17, 0)), ("lwu", i_type(39)), ("sdl", i_type(44)),
    ("op 29", r_type(29)), ("op 30", r_type(30)),
]


def accepted(w):
    ins = Insn(PC, w)
    return ins.has_slot or simple(PC, w) is not None


class Encodings(unittest.TestCase):
    def test_every_accepted_encoding(self):
        for name, w in ACCEPTED:
            with self.subTest(name=name, word="%08x" % w):
                self.assertTrue(accepted(w))

    def test_refused_encodings(self):
        for name, w in REFUSED:
            with self.subTest(name=name, word="%08x" % w):
                self.assertFalse(accepted(w))

    def test_interrupt_control_and_word_swap(self):
        self.assertEqual(simple(PC, 0x70080024), "GPR(8) = INTC;")
        self.assertEqual(simple(PC, 0x70000024), "")  # into r0
        self.assertEqual(simple(PC, 0x70080026), "INTC = GPR(8);")
        self.assertEqual(simple(PC, 0x70000026), "INTC = 0u;")
        self.assertEqual(simple(PC, 0x7C0440E0), "GPR(8) = __builtin_bswap32(GPR(4));")


# A byte-built module: ELF header, program header at 52, the segment at
# p_offset, relocation entries at 0x400, section headers at 0x600.
def build_elf(words, relocs, modinfo=0x20, p_offset=0x100, memsz=None):
    f = bytearray(0x700)
    f[0:4] = b"\x7fELF"
    filesz = 4 * len(words)
    memsz = filesz if memsz is None else memsz
    struct.pack_into("<II", f, 28, 52, 0x600)
    struct.pack_into("<HH", f, 46, 40, 2)
    struct.pack_into("<IIIII", f, 52 + 4, p_offset, 0, 0x80000000 | modinfo, filesz, memsz)
    for i, w in enumerate(words):
        struct.pack_into("<I", f, p_offset + 4 * i, w)
    for i, (off, kind) in enumerate(relocs):
        struct.pack_into("<II", f, 0x400 + 8 * i, off, kind)
    struct.pack_into("<6I", f, 0x600 + 40, 0, 0x700000A0, 0, 0, 0x400, 8 * len(relocs))
    return bytes(f)


def module_with_imports(paddr, spoil=None):
    """Module information at image offset 0x40 (name "Vars", import table at
    0x80), pointers made guest addresses by type-2 relocations; p_offset 0x60."""
    words = [0] * 64
    relocs = []

    def pointer(off, target):
        words[off // 4] = target
        relocs.append((off, 2))

    words[0x44 // 4] = 0x73726156
    pointer(0x40 + 44, 0x80)
    pointer(0x40 + 48, 0x80 + 20)
    if spoil:
        spoil(words)
    return build_elf(words, relocs, modinfo=paddr, p_offset=0x60)


class Images(unittest.TestCase):
    def test_gp_relative_relocations_keep_the_word(self):
        data = build_elf([0x8F828010, 0x10, 0x27848000], [(0, 7), (4, 2), (8, 7)])
        for base in (0x08804000, 0x08A00000):
            img = Image(data, base, "t")
            self.assertEqual(struct.unpack_from("<3I", img.mem, 0), (0x8F828010, base + 0x10, 0x27848000))

    def test_unknown_relocation_types_fail(self):
        for kind in (3, 8, 0):
            with self.subTest(kind=kind):
                with self.assertRaisesRegex(TranslateError, "relocation type %d unknown" % kind):
                    Image(build_elf([0, 0], [(0, 7), (4, kind)]), 0x08804000, "t")

    def test_module_information_at_image_or_file_offset(self):
        def name(v):
            return lambda w: w.__setitem__(0x44 // 4, v)

        def unterminated(w):
            for off in range(0x44, 0x60, 4):
                w[off // 4] = 0x41414141

        cases = [
            ("image offset, as the format says", 0x40, None, 0x40),
            ("file offset (p_offset more)", 0xA0, None, 0x40),
            ("file offset, name not terminated", 0xA0, unterminated, 0xA0),
            ("file offset, name not printable", 0xA0, name(0x00017856), 0xA0),
            ("file offset, empty name", 0xA0, name(0), 0xA0),
            ("file offset, import table past the image", 0xA0, lambda w: w.__setitem__((0x40 + 48) // 4, 0x104),
             0xA0),
        ]
        base = 0x08804000
        for what, paddr, spoil, want in cases:
            with self.subTest(what):
                img = Image(module_with_imports(paddr, spoil), base, what)
                self.assertEqual(img.modinfo, want)
                info = module_info(img)
                if want == 0x40:
                    self.assertEqual((info["stub_top"], info["stub_end"]), (base + 0x80, base + 0x94))
                else:
                    self.assertEqual(imports(img, info), [])  # the record found instead imports nothing


if __name__ == "__main__":
    unittest.main()
