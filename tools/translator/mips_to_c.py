"""MIPS (the handheld's CPU) to C, one C function per guest function.

Every guest function becomes `static void f_ADDR(CpuContext *c)` whose body is
the guest code reachable from its entry without calls: branches become gotos,
`jr $ra` a return, direct calls C calls, and every other transfer (imports,
`jalr`, jumps through registers that are not known case labels) goes through
psp_call. Delay slots run after the branch condition is taken and before the
transfer; likely branches run theirs only when taken.

A code address inside a function that is an entry too (a jump-table case, a
label whose address is kept in data) is translated once, inside the function
that owns it: the owner's body becomes `static void o_ADDR(CpuContext *c, u32
e_)`, whose switch on the entry selector e_ jumps to that address's label, and
each such address (and the owner's own entry, selector 0) keeps the f_ function
of the generated-code contract, which only calls the body with its selector."""

from bisect import bisect_left, bisect_right

from prx_image import TranslateError, sext16

RA = 31
LINK_BRANCHES = (16, 17, 18, 19)
RT_BITS = 31 << 16
MFIC, MTIC = 0x70000024, 0x70000026  # interrupt-enable word: rt in bits 16-20, nothing else varies


def reg(n):
    return "0u" if n == 0 else "GPR(%d)" % n


def hexu(v):
    return "0x%08xu" % (v & 0xFFFFFFFF)


def setr(rd, expr):
    return "" if rd == 0 else "GPR(%d) = %s;" % (rd, expr)


def fields(w):
    return ((w >> 26) & 63, (w >> 21) & 31, (w >> 16) & 31, (w >> 11) & 31, (w >> 6) & 31, w & 63)


def fcc_bit(cc):
    """Condition bits of the FPU control word: cc0 is bit 23, cc1 to cc7 bits 25 to 31."""
    return 23 if cc == 0 else 24 + cc


def vquad(vt):
    """Guest register numbers of the four lanes of a quad vector operand."""
    m, col, t = (vt >> 2) & 7, vt & 3, (vt >> 5) & 1
    if t:
        return [col * 32 + m * 4 + k for k in range(4)]
    return [k * 32 + m * 4 + col for k in range(4)]


class Insn:
    """Control-flow shape of one instruction."""

    NONE, BRANCH, JUMP, CALL, CALLR, JR, RETURN = range(7)
    __slots__ = ("pc", "w", "kind", "target", "likely", "link", "cond")

    def __init__(self, pc, w):
        self.pc, self.w = pc, w
        self.kind = Insn.NONE
        self.target = None
        self.likely = False
        self.link = False
        self.cond = None  # C expression, None for always
        self.classify()

    def classify(self):
        w, pc = self.w, self.pc
        op, rs, rt, rd, sa, fn = fields(w)
        btarget = (pc + 4 + (sext16(w) << 2)) & 0xFFFFFFFF
        if op == 0 and fn == 8:
            self.kind = Insn.RETURN if rs == RA else Insn.JR
        elif op == 0 and fn == 9:
            self.kind = Insn.CALLR
        elif op in (2, 3):
            self.target = ((pc + 4) & 0xF0000000) | ((w & 0x03FFFFFF) << 2)
            self.kind = Insn.CALL if op == 3 else Insn.JUMP
        elif op in (4, 5, 20, 21):
            self.kind, self.target, self.likely = Insn.BRANCH, btarget, op >= 20
            eq = "==" if op in (4, 20) else "!="
            if not (rs == rt and eq == "=="):
                self.cond = "%s %s %s" % (reg(rs), eq, reg(rt))
        elif op in (6, 7, 22, 23):
            self.kind, self.target, self.likely = Insn.BRANCH, btarget, op >= 22
            self.cond = "(s32)%s %s 0" % (reg(rs), "<=" if op in (6, 22) else ">")
        elif op == 1 and rt in (0, 1, 2, 3, 16, 17, 18, 19):
            self.kind, self.target = Insn.BRANCH, btarget
            self.likely = bool(rt & 2)
            self.link = bool(rt & 16)
            self.cond = "(s32)%s %s 0" % (reg(rs), "<" if rt & 1 == 0 else ">=")
            if self.link and rs == 0 and rt & 1:
                self.cond = None  # bal
        elif op == 17 and rs == 8:
            cc, self.likely, tf = (w >> 18) & 7, bool(w & 0x20000), (w >> 16) & 1
            self.kind, self.target = Insn.BRANCH, btarget
            self.cond = "((FCR31 >> %d) & 1u) == %du" % (fcc_bit(cc), tf)
        elif op == 18 and rs == 8:
            cc, self.likely, tf = (w >> 18) & 7, bool(w & 0x20000), (w >> 16) & 1
            self.kind, self.target = Insn.BRANCH, btarget
            self.cond = "((VCC >> %d) & 1u) == %du" % (cc, tf)

    @property
    def has_slot(self):
        return self.kind != Insn.NONE

    @property
    def is_call(self):
        return self.kind in (Insn.CALL, Insn.CALLR) or (self.kind == Insn.BRANCH and self.link)

    @property
    def falls_through(self):
        if self.kind in (Insn.JUMP, Insn.JR, Insn.RETURN):
            return False
        if self.kind == Insn.BRANCH and self.cond is None and not self.link:
            return False
        return True


def load_store(pc, w):
    op, rs, rt = (w >> 26) & 63, (w >> 21) & 31, (w >> 16) & 31
    addr = "%s + %s" % (reg(rs), hexu(sext16(w))) if rs else hexu(sext16(w))
    if op in (32, 33, 35, 36, 37, 48):
        if rt == 0:
            return ""
        kind = {32: "(u32)(s32)MS8", 33: "(u32)(s32)MS16", 35: "MU32", 36: "(u32)MU8", 37: "(u32)MU16", 48: "MU32"}[op]
        return "GPR(%d) = %s(%s);" % (rt, kind, addr)
    if op in (34, 38):
        if rt == 0:
            return ""
        fn = "lwl_" if op == 34 else "lwr_"
        return "{ u32 a_ = %s; GPR(%d) = %s(GPR(%d), MU32(a_ & ~3u), a_ & 3u); }" % (addr, rt, fn, rt)
    if op == 40:
        return "MU8(%s) = (u8)%s;" % (addr, reg(rt))
    if op == 41:
        return "MU16(%s) = (u16)%s;" % (addr, reg(rt))
    if op == 43:
        return "MU32(%s) = %s;" % (addr, reg(rt))
    if op == 56:
        return "MU32(%s) = %s; %s" % (addr, reg(rt), setr(rt, "1u"))
    if op in (42, 46):
        fn = "swl_" if op == 42 else "swr_"
        return "{ u32 a_ = %s; MU32(a_ & ~3u) = %s(%s, MU32(a_ & ~3u), a_ & 3u); }" % (addr, fn, reg(rt))
    if op == 49:
        return "FPRI(%d) = MU32(%s);" % (rt, addr)
    if op == 57:
        return "MU32(%s) = FPRI(%d);" % (addr, rt)
    # Vector loads and stores: the offset's low two bits are register bits.
    vaddr = "%s + %s" % (reg(rs), hexu(sext16(w & 0xFFFC))) if rs else hexu(sext16(w & 0xFFFC))
    if op in (50, 58):
        vt = rt | ((w & 3) << 5)
        return ("VPRI(%d) = MU32(%s);" % (vt, vaddr)) if op == 50 else ("MU32(%s) = VPRI(%d);" % (vaddr, vt))
    lanes = vquad(rt | ((w & 1) << 5))
    if op in (54, 62):
        parts = []
        for i, r in enumerate(lanes):
            if op == 54:
                parts.append("VPRI(%d) = MU32(a_ + %du);" % (r, 4 * i))
            else:
                parts.append("MU32(a_ + %du) = VPRI(%d);" % (4 * i, r))
        return "{ u32 a_ = %s; %s }" % (vaddr, " ".join(parts))
    if op in (53, 61):
        # Unaligned quad halves: the left form moves lanes 3-k..3, the right form lanes 0..3-k,
        # k being the address's word index within its 16-byte line.
        right = bool(w & 2)
        lane_tab = "static const u8 q_[4] = {%s};" % ", ".join(str(r) for r in lanes)
        if op == 53:
            move = "VPRI(q_[%s]) = MU32(b_ + 4u * j_);"
        else:
            move = "MU32(b_ + 4u * j_) = VPRI(q_[%s]);"
        if right:
            loop = "for (j_ = k_; j_ < 4u; j_++) " + move % "j_ - k_"
        else:
            loop = "for (j_ = 0; j_ <= k_; j_++) " + move % "3u - k_ + j_"
        return "{ %s u32 a_ = %s, b_ = a_ & ~15u, k_ = (a_ >> 2) & 3u, j_; %s }" % (lane_tab, vaddr, loop)
    return None


def simple(pc, w):
    """C for an instruction that does not transfer control; None if unknown."""
    op, rs, rt, rd, sa, fn = fields(w)
    s, t = reg(rs), reg(rt)
    imm = sext16(w)
    if w == 0:
        return ""
    if op == 0:
        if fn == 0:
            return setr(rd, "%s << %d" % (t, sa))
        if fn == 2:
            return setr(rd, "ror_(%s, %d)" % (t, sa) if rs == 1 else "%s >> %d" % (t, sa))
        if fn == 3:
            return setr(rd, "(u32)((s32)%s >> %d)" % (t, sa))
        if fn == 4:
            return setr(rd, "%s << (%s & 31u)" % (t, s))
        if fn == 6:
            return setr(rd, "ror_(%s, %s)" % (t, s) if sa == 1 else "%s >> (%s & 31u)" % (t, s))
        if fn == 7:
            return setr(rd, "(u32)((s32)%s >> (%s & 31u))" % (t, s))
        if fn == 10:
            return "" if rd == 0 else "if (%s == 0) GPR(%d) = %s;" % (t, rd, s)
        if fn == 11:
            return "" if rd == 0 else "if (%s != 0) GPR(%d) = %s;" % (t, rd, s)
        if fn == 12:
            return "psp_syscall(c, %s, 0x%xu);" % (hexu(pc), (w >> 6) & 0xFFFFF)
        if fn == 13:
            return "psp_break(c, %s);" % hexu(pc)
        if fn == 15:
            return ""
        if fn == 16:
            return setr(rd, "HI")
        if fn == 17:
            return "HI = %s;" % s
        if fn == 18:
            return setr(rd, "LO")
        if fn == 19:
            return "LO = %s;" % s
        if fn == 22:
            return setr(rd, "(u32)__builtin_clz(%s)" % s)
        if fn == 23:
            return setr(rd, "clo_(%s)" % s)
        if fn == 24:
            return "{ s64 p_ = (s64)(s32)%s * (s32)%s; LO = (u32)p_; HI = (u32)((u64)p_ >> 32); }" % (s, t)
        if fn == 25:
            return "{ u64 p_ = (u64)%s * %s; LO = (u32)p_; HI = (u32)(p_ >> 32); }" % (s, t)
        if fn == 26:
            return "div_(c, (s32)%s, (s32)%s);" % (s, t)
        if fn == 27:
            return "divu_(c, %s, %s);" % (s, t)
        if fn in (28, 29, 46, 47):
            return madd(fn in (29, 47), fn in (46, 47), s, t)
        if fn in (32, 33):
            return setr(rd, "%s + %s" % (s, t))
        if fn in (34, 35):
            return setr(rd, "%s - %s" % (s, t))
        if fn in (36, 37, 38):
            return setr(rd, "%s %s %s" % (s, {36: "&", 37: "|", 38: "^"}[fn], t))
        if fn == 39:
            return setr(rd, "~(%s | %s)" % (s, t))
        if fn == 42:
            return setr(rd, "(u32)((s32)%s < (s32)%s)" % (s, t))
        if fn == 43:
            return setr(rd, "(u32)(%s < %s)" % (s, t))
        if fn in (44, 45):
            return setr(rd, "(s32)%s %s (s32)%s ? %s : %s" % (s, ">" if fn == 44 else "<", t, s, t))
        if fn in (48, 49, 50, 51, 52, 54):
            cond = {48: "(s32)%s >= (s32)%s", 49: "%s >= %s", 50: "(s32)%s < (s32)%s", 51: "%s < %s",
                    52: "%s == %s", 54: "%s != %s"}[fn] % (s, t)
            return "if (%s) psp_break(c, %s);" % (cond, hexu(pc))
        return None
    if op in (8, 9):
        return setr(rt, "%s + %s" % (s, hexu(imm)))
    if op == 10:
        return setr(rt, "(u32)((s32)%s < %d)" % (s, imm))
    if op == 11:
        return setr(rt, "(u32)(%s < %s)" % (s, hexu(imm)))
    if op in (12, 13, 14):
        return setr(rt, "%s %s 0x%xu" % (s, {12: "&", 13: "|", 14: "^"}[op], w & 0xFFFF))
    if op == 15:
        return setr(rt, hexu((w & 0xFFFF) << 16))
    if op == 17:
        return fpu(pc, w)
    if op == 18 or op in (24, 25, 27, 52, 55, 60, 63):
        return "vfpu_exec(c, %s);" % hexu(w)
    if op == 28:
        if w & ~RT_BITS == MFIC:
            return setr(rt, "INTC")
        if w & ~RT_BITS == MTIC:
            return "INTC = %s;" % t
        if fn in (0, 1, 4, 5):
            return madd(fn in (1, 5), fn in (4, 5), s, t)
        if fn == 2:
            return setr(rd, "%s * %s" % (s, t))
        if fn == 32:
            return setr(rd, "(u32)__builtin_clz(%s)" % s)
        if fn == 33:
            return setr(rd, "clo_(%s)" % s)
        if fn == 63:
            return "psp_break(c, %s);" % hexu(pc)
        return None
    if op == 31:
        if fn == 0:
            size = rd + 1
            mask = (1 << size) - 1
            return setr(rt, "(%s >> %d) & 0x%xu" % (s, sa, mask))
        if fn == 4:
            if rd < sa:
                return None
            mask = ((1 << (rd - sa + 1)) - 1) << sa
            return setr(rt, "(%s & 0x%xu) | ((%s << %d) & 0x%xu)" % (t, ~mask & 0xFFFFFFFF, s, sa, mask))
        if fn == 32:
            if sa == 2:
                return setr(rd, "((%s & 0x00FF00FFu) << 8) | ((%s >> 8) & 0x00FF00FFu)" % (t, t))
            if sa == 3:
                return setr(rd, "__builtin_bswap32(%s)" % t)
            if sa == 16:
                return setr(rd, "(u32)(s32)(s8)%s" % t)
            if sa == 24:
                return setr(rd, "(u32)(s32)(s16)%s" % t)
            if sa == 20:
                return setr(rd, "bitrev_(%s)" % t)
        return None
    if op in (47, 51):
        return ""  # cache, pref
    return load_store(pc, w)


def madd(unsigned, subtract, s, t):
    if unsigned:
        prod = "(u64)%s * %s" % (s, t)
    else:
        prod = "(u64)((s64)(s32)%s * (s32)%s)" % (s, t)
    return "acc_add_(c, %s%s);" % ("0 - " if subtract else "", prod)


def fpu(pc, w):
    op, fmt, ft, fs, fd, fn = fields(w)
    if fmt == 0:
        return setr(ft, "FPRI(%d)" % fs)
    if fmt == 2:
        return setr(ft, "FCR31" if fs == 31 else "0u")
    if fmt == 4:
        return "FPRI(%d) = %s;" % (fs, reg(ft))
    if fmt == 6:
        return "FCR31 = %s;" % reg(ft) if fs == 31 else ""
    if fmt == 16:
        a, b = "FPR(%d)" % fs, "FPR(%d)" % ft
        if fn <= 3:
            return "FPR(%d) = %s %s %s;" % (fd, a, "+-*/"[fn], b)
        if fn == 4:
            return "FPR(%d) = hm_sqrtf(%s);" % (fd, a)
        if fn == 5:
            return "FPRI(%d) = FPRI(%d) & 0x7FFFFFFFu;" % (fd, fs)
        if fn == 6:
            return "FPRI(%d) = FPRI(%d);" % (fd, fs)
        if fn == 7:
            return "FPRI(%d) = FPRI(%d) ^ 0x80000000u;" % (fd, fs)
        if 12 <= fn <= 15:
            return "FPRI(%d) = (u32)f2i_(%s, %d);" % (fd, a, fn - 12)
        if fn == 36:
            return "FPRI(%d) = (u32)f2i_(%s, (int)(FCR31 & 3u));" % (fd, a)
        if fn >= 48:
            cc = (w >> 8) & 7
            return "fcmp_(c, %s, %s, %d, %d);" % (a, b, fn & 7, fcc_bit(cc))
        return None
    if fmt == 20 and fn == 32:
        return "FPR(%d) = (float)(s32)FPRI(%d);" % (fd, fs)
    return None


class Function:
    def __init__(self, entry):
        self.entry = entry
        self.region = set()
        self.slots = set()
        self.labels = {entry}
        # Relocated code addresses inside this function that it also serves as
        # entries: each keeps a small f_ function that calls this one's body
        # with the address as its entry selector.
        self.selectors = []


class Translator:
    def __init__(self, img, text_end, strong, weak, stubs):
        self.img = img
        self.text_lo = img.base
        self.text_hi = img.base + text_end
        self.strong = strong
        self.weak = weak
        self.fns = sorted(strong | weak)
        self.stubs = stubs
        self.sorted_strong = sorted(strong)
        self.sorted_weak = sorted(weak)
        # Each instruction is decoded once, and its plain C made once.
        self.insns = {}
        self.plain_code = {}
        self.switch_cache = {}

    def in_text(self, a):
        return self.text_lo <= a < self.text_hi and a % 4 == 0 and a not in self.stubs

    def word(self, a):
        return self.img.guest_u32(a)

    def insn(self, a):
        ins = self.insns.get(a)
        if ins is None:
            ins = self.insns[a] = Insn(a, self.word(a))
        return ins

    def outside(self, fn, a):
        """True when control reaching a leaves the function (a tail transfer)."""
        return not self.in_text(a) or (a in self.strong and a != fn.entry)

    def switch_targets(self, fn):
        """Case labels a register jump of this function may reach: the code
        addresses found in data between its entry and the next function."""
        targets = self.switch_cache.get(fn.entry)
        if targets is None:
            strong = self.sorted_strong
            i = bisect_right(strong, fn.entry)
            start = strong[i - 1] if i else fn.entry
            nxt = strong[i] if i < len(strong) else self.text_hi
            weak = self.sorted_weak
            targets = self.switch_cache[fn.entry] = weak[bisect_left(weak, start):bisect_left(weak, nxt)]
        return targets

    def discover(self, entry):
        fn = Function(entry)
        work = [entry]
        while work:
            a = work.pop()
            if a in fn.region or self.outside(fn, a) and a != entry:
                continue
            fn.region.add(a)
            ins = self.insn(a)
            nexts = []
            if ins.has_slot:
                fn.slots.add(a + 4)
                if a + 4 >= self.text_hi:
                    raise TranslateError("branch at 0x%08x has its delay slot outside the code" % a)
            if ins.kind in (Insn.BRANCH, Insn.JUMP) and not (ins.kind == Insn.BRANCH and ins.link):
                if not self.outside(fn, ins.target):
                    fn.labels.add(ins.target)
                    nexts.append(ins.target)
            if ins.kind == Insn.JR:
                for t in self.switch_targets(fn):
                    fn.labels.add(t)
                    nexts.append(t)
            if ins.falls_through:
                n = a + 8 if ins.has_slot else a + 4
                nexts.append(n)
            for n in nexts:
                if not self.outside(fn, n) or n == entry:
                    work.append(n)
        return fn

    def leave(self, fn, a):
        """C that moves control to guest address a from inside fn."""
        if a in fn.region and not self.outside(fn, a) or a == fn.entry:
            fn.labels.add(a)
            return "goto L_%08x;" % a
        if a in self.strong or a in self.weak:
            return "{ f_%08x(c); return; }" % a
        return "{ psp_call(c, %s); return; }" % hexu(a)

    def call(self, a):
        if a in self.strong or a in self.weak:
            return "f_%08x(c);" % a
        return "psp_call(c, %s);" % hexu(a)

    def slot_code(self, a):
        ins = self.insn(a)
        if ins.has_slot:
            return "psp_unimpl(c, %s, %s);" % (hexu(a), hexu(ins.w))
        return self.plain(a, ins.w)

    def plain(self, a, w):
        code = self.plain_code.get(a)
        if code is None:
            code = simple(a, w)
            if code is None:
                code = "psp_unimpl(c, %s, %s);" % (hexu(a), hexu(w))
            self.plain_code[a] = code
        return code

    def control(self, fn, ins):
        a, w = ins.pc, ins.w
        slot = self.slot_code(a + 4)
        link = "GPR(31) = %s;" % hexu(a + 8)
        if ins.kind == Insn.RETURN:
            return "%s return;" % slot
        if ins.kind == Insn.JR:
            rs = (w >> 21) & 31
            cases = " ".join("case %s: goto L_%08x;" % (hexu(t), t) for t in self.switch_targets(fn))
            return ("{ u32 t_ = %s; %s switch (t_) { %s default: psp_call(c, t_); return; } }"
                    % (reg(rs), slot, cases))
        if ins.kind == Insn.CALLR:
            rs, rd = (w >> 21) & 31, (w >> 11) & 31
            return "{ u32 t_ = %s; %s %s psp_call(c, t_); }" % (reg(rs), setr(rd, hexu(a + 8)), slot)
        if ins.kind == Insn.CALL:
            return "%s %s %s" % (link, slot, self.call(ins.target))
        if ins.kind == Insn.JUMP:
            return "%s %s" % (slot, self.leave(fn, ins.target))
        # Conditional branches (and branch-and-link).
        if ins.link:
            go = self.call(ins.target)
            if ins.cond is None:
                return "%s %s %s" % (link, slot, go)
            if ins.likely:
                return "{ int t_ = %s; %s if (t_) { %s %s } }" % (ins.cond, link, slot, go)
            return "{ int t_ = %s; %s %s if (t_) %s }" % (ins.cond, link, slot, go)
        go = self.leave(fn, ins.target)
        if ins.cond is None:
            return "%s %s" % (slot, go)
        if ins.likely:
            return "if (%s) { %s %s }" % (ins.cond, slot, go)
        return "{ int t_ = %s; %s if (t_) %s }" % (ins.cond, slot, go)

    def emit(self, fn):
        lines = []
        order = sorted(a for a in fn.region if a not in fn.slots or a in fn.labels)
        body = []
        for i, a in enumerate(order):
            ins = self.insn(a)
            code = self.control(fn, ins) if ins.has_slot else self.plain(a, ins.w)
            body.append((a, code))
            if ins.falls_through:
                nxt = a + 8 if ins.has_slot else a + 4
                following = order[i + 1] if i + 1 < len(order) else None
                if following != nxt:
                    body.append((None, self.leave(fn, nxt)))
        if fn.selectors:
            lines.append("static void o_%08x(CpuContext *c, u32 e_) {" % fn.entry)
            cases = " ".join("case %s: goto L_%08x;" % (hexu(a), a) for a in fn.selectors)
            lines.append("  switch (e_) { %s }" % cases)
        else:
            lines.append("static void f_%08x(CpuContext *c) {" % fn.entry)
            lines.append("  PSP_ENTER(%s)" % hexu(fn.entry))
        if order and order[0] != fn.entry:
            lines.append("  goto L_%08x;" % fn.entry)
        for a, code in body:
            if a is not None and a in fn.labels:
                lines.append("L_%08x:;" % a)
            if code:
                lines.append("  " + code)
        lines.append("}")
        if fn.selectors:
            lines.append("")
            lines.extend(self.entry_stub(fn.entry, fn.entry, 0))
        return lines

    @staticmethod
    def entry_stub(a, owner, selector):
        """The f_ function of an address whose code lives in its owner's body."""
        return ["static void f_%08x(CpuContext *c) {" % a, "  PSP_ENTER(%s)" % hexu(a),
                "  o_%08x(c, %s);" % (owner, "0" if selector == 0 else hexu(selector)), "}"]

    def assign_owners(self, funcs):
        """Gives every relocated code address found inside a function's code to
        that function (the closest one starting at or below it, when several
        reach it), so its code is translated once. Addresses no function reaches
        become functions of their own, owning those they reach in turn.
        Returns relocated address -> owner."""
        claims = {}
        for e in self.sorted_strong:
            for a in funcs[e].region & self.weak:
                claims.setdefault(a, []).append(e)
        owner_of = {}
        for a, entries in claims.items():
            below = [e for e in entries if e <= a]
            owner_of[a] = max(below) if below else min(entries)
        for a in self.sorted_weak:
            if a in owner_of or a in funcs:
                continue
            fn = funcs[a] = self.discover(a)
            for x in fn.region & self.weak:
                if x != a and x not in owner_of and x not in funcs:
                    owner_of[x] = a
        for a in sorted(owner_of):
            funcs[owner_of[a]].selectors.append(a)
        for fn in funcs.values():
            fn.labels.update(fn.selectors)
        return owner_of

    def translate(self):
        """The C of every function, in address order, and the declarations of
        the owner bodies (which go before all of it)."""
        funcs = {e: self.discover(e) for e in self.sorted_strong}
        owner_of = self.assign_owners(funcs)
        out = []
        for e in self.fns:
            if e in owner_of:
                out.extend(self.entry_stub(e, owner_of[e], e))
            else:
                out.extend(self.emit(funcs.pop(e)))
            out.append("")
        owners = sorted(set(owner_of.values()))
        return ["static void o_%08x(CpuContext *c, u32 e_);" % e for e in owners], out


def find_calls(img, text_end, stubs):
    """Targets of jal and of branch-and-link instructions anywhere in the code."""
    targets = set()
    for a in range(img.base, img.base + text_end, 4):
        w = img.guest_u32(a)
        op = w >> 26
        # Only jal and the linking REGIMM branches can be calls: decode just those.
        if (op == 3 or op == 1 and (w >> 16) & 31 in LINK_BRANCHES) and a not in stubs:
            ins = Insn(a, w)
            if ins.is_call:
                targets.add(ins.target)
    return targets
