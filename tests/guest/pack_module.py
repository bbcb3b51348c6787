#!/usr/bin/env python3
"""Packs a guest program linked at address 0 (with -Wl,-q) into the handheld's
relocatable module form: one loadable segment, relocations of types 2, 4, 5
and 6 in sections of type 0x700000A0, the module information at p_paddr, the
import table as linked. No symbol table is kept.

Imported variables have relocation lists of guest addresses, so a module that
imports variables is packed for one base (--base).

  pack_module.py IN.elf OUT.prx [--base 0x08804000] [--symbols OUT.tsv]

On failure: exit code 1, the reason on the last line.
"""
import argparse
import struct
import sys

SHT_NOBITS = 8
SHT_REL = 9
SHF_ALLOC = 2
SHF_EXECINSTR = 4
PT_LOAD = 1
SHT_PRX_REL = 0x700000A0
R_NONE, R_32, R_26, R_HI16, R_LO16, R_PC16 = 0, 2, 4, 5, 6, 10
STT_SECTION = 3
MAX_VAR_RELOCS = 63


class PackError(Exception):
    pass


def u32(data, off):
    if off < 0 or off + 4 > len(data):
        raise PackError("ELF read outside the file at 0x%x" % off)
    return struct.unpack_from("<I", data, off)[0]


def u16(data, off):
    if off < 0 or off + 2 > len(data):
        raise PackError("ELF read outside the file at 0x%x" % off)
    return struct.unpack_from("<H", data, off)[0]


def sext16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


class Elf:
    def __init__(self, data):
        if len(data) < 52 or data[:4] != b"\x7fELF":
            raise PackError("not an ELF file")
        if data[4] != 1 or data[5] != 1:
            raise PackError("not a 32-bit little-endian ELF file")
        if u16(data, 18) != 8:
            raise PackError("not a MIPS ELF file")
        self.data = data
        self.entry = u32(data, 24)
        phoff, shoff = u32(data, 28), u32(data, 32)
        phnum, shentsize, shnum, shstrndx = u16(data, 44), u16(data, 46), u16(data, 48), u16(data, 50)
        self.phdrs = []
        for i in range(phnum):
            o = phoff + i * 32
            self.phdrs.append(struct.unpack_from("<8I", data, o) if o + 32 <= len(data) else None)
        if any(p is None for p in self.phdrs):
            raise PackError("program header outside the file")
        self.sections = []
        for i in range(shnum):
            o = shoff + i * shentsize
            if o + 40 > len(data):
                raise PackError("section header outside the file")
            self.sections.append(struct.unpack_from("<10I", data, o))
        names = self.sections[shstrndx] if shstrndx < shnum else None
        self.names = [self._str(names, s[0]) if names else "" for s in self.sections]

    def _str(self, strtab, off):
        start = strtab[4] + off
        end = self.data.find(b"\0", start)
        if start >= len(self.data) or end < 0:
            raise PackError("string outside the file")
        return self.data[start:end].decode("latin-1")

    def section_bytes(self, s):
        off, size = s[4], s[5]
        if off + size > len(self.data):
            raise PackError("section outside the file")
        return self.data[off:off + size]

    def find(self, name):
        for i, n in enumerate(self.names):
            if n == name:
                return i
        return None

    def symbols(self):
        """(name, value, type, section index) of every symbol."""
        out = []
        for s in self.sections:
            if s[1] != 2:  # SHT_SYMTAB
                continue
            strtab = self.sections[s[6]]
            raw = self.section_bytes(s)
            for o in range(0, len(raw) - 15, 16):
                name, value, size, info, other, shndx = struct.unpack_from("<IIIBBH", raw, o)
                out.append((self._str(strtab, name), value, info & 15, shndx))
        return out


def load_segment(elf):
    loads = [p for p in elf.phdrs if p[0] == PT_LOAD]
    if len(loads) != 1:
        raise PackError("expected exactly one loadable segment, found %d" % len(loads))
    p = loads[0]
    _, offset, vaddr, _, filesz, memsz = p[:6]
    if vaddr != 0:
        raise PackError("module must be linked at address 0 (segment at 0x%x)" % vaddr)
    if filesz > memsz or offset + filesz > len(elf.data):
        raise PackError("loadable segment outside the file")
    return bytearray(elf.data[offset:offset + filesz]), memsz


def collect_relocs(elf, memsz):
    """(offset, type, symbol index) in file order, PC-relative ones dropped."""
    out = []
    for s in elf.sections:
        if s[1] != SHT_REL:
            continue
        target = elf.sections[s[7]] if s[7] < len(elf.sections) else None
        if target is None or not target[2] & SHF_ALLOC:
            continue
        raw = elf.section_bytes(s)
        for o in range(0, len(raw) - 7, 8):
            off, info = struct.unpack_from("<II", raw, o)
            kind = info & 0xFF
            if kind in (R_NONE, R_PC16):
                continue
            if kind not in (R_32, R_26, R_HI16, R_LO16):
                raise PackError("relocation type %d at 0x%x is not supported" % (kind, off))
            if off + 4 > memsz:
                raise PackError("relocation outside the image at 0x%x" % off)
            out.append((off, kind, info >> 8))
    if not out and elf.find(".rel.text") is None:
        raise PackError("no relocations: link with -Wl,-q")
    return out


def check_pairs(relocs):
    """The loader pairs every high half with the next low half: the table must
    keep each one right before a low half of the same symbol."""
    pending = []
    for off, kind, sym in relocs:
        if kind == R_HI16:
            pending.append((off, sym))
        elif kind == R_LO16:
            for hoff, hsym in pending:
                if hsym != sym:
                    raise PackError("high half at 0x%x is not followed by its low half" % hoff)
            pending = []
    if pending:
        raise PackError("high half at 0x%x has no low half" % pending[0][0])


def word(image, off):
    return struct.unpack_from("<I", image, off)[0] if off + 4 <= len(image) else 0


def put(image, off, value):
    if off + 4 > len(image):
        raise PackError("relocation in the zero-filled part at 0x%x" % off)
    struct.pack_into("<I", image, off, value & 0xFFFFFFFF)


def split_var_relocs(elf, image, relocs, base):
    """Moves the relocations of imported variables (data words holding their
    address) into their lists of guest-address words; returns the remaining
    relocations."""
    var_sec = elf.find(".sceVar")
    if var_sec is None:
        return relocs
    syms = elf.symbols()
    by_index = dict(enumerate(syms))
    lists = {}
    for name, value, kind, shndx in syms:
        if name.endswith("_relocs"):
            lists[name[:-len("_relocs")]] = value
    var_names = {value: name for name, value, kind, shndx in syms if shndx == var_sec and name in lists}
    keep, words = [], {}
    for off, kind, sym in relocs:
        name, value, stype, shndx = by_index.get(sym, ("", 0, 0, 0))
        if shndx != var_sec or (stype != STT_SECTION and name not in lists):
            keep.append((off, kind, sym))
            continue
        if stype == STT_SECTION:
            raise PackError("imported variable referenced at 0x%x without its symbol" % off)
        if base is None:
            raise PackError("module imports variables: give --base")
        var = var_names[value]
        if kind != R_32:
            # Translated code has its instruction immediates fixed at translation
            # time: only data words can take the loader's later patch.
            raise PackError("imported variable %s used by an instruction at 0x%x: take its address "
                            "from a data word" % (var, off))
        put(image, off, word(image, off) - value)
        words.setdefault(var, []).append((kind << 26) | (((base + off) >> 2) & 0x3FFFFFF))
    for var, ws in sorted(words.items()):
        if len(ws) > MAX_VAR_RELOCS:
            raise PackError("imported variable %s has more than %d references" % (var, MAX_VAR_RELOCS))
        for i, w in enumerate(ws + [0]):
            put(image, lists[var] + 4 * i, w)
    return keep


def section_table(elf, relocs):
    """Loadable sections as linked (names kept: they carry no symbols), one
    relocation section, and the name table."""
    names = bytearray(b"\0")
    headers = []

    def name(text):
        off = len(names)
        names.extend(text.encode() + b"\0")
        return off

    for i, s in enumerate(elf.sections):
        if not s[2] & SHF_ALLOC or s[1] == SHT_REL:
            continue
        headers.append([name(elf.names[i]), s[1], s[2], s[3], None, s[5], 0, 0, s[8], 0])
    headers.append([name(".rel.prx"), SHT_PRX_REL, 0, 0, None, len(relocs) * 8, 0, 0, 4, 8])
    headers.append([name(".shstrtab"), 3, 0, 0, None, 0, 0, 0, 1, 0])
    return headers, names


def pack(elf, base):
    image, memsz = load_segment(elf)
    relocs = collect_relocs(elf, memsz)
    check_pairs(relocs)
    relocs = split_var_relocs(elf, image, relocs, base)
    info = elf.find(".rodata.sceModuleInfo")
    if info is None:
        raise PackError("no module information (.rodata.sceModuleInfo)")
    modinfo = elf.sections[info][3]
    stub_top, stub_end = word(image, modinfo + 44), word(image, modinfo + 48)
    if not (stub_top <= stub_end <= len(image)):
        raise PackError("import table outside the image")

    headers, names = section_table(elf, relocs)
    image_off = 0x60
    rel_off = image_off + len(image)
    rel_off += -rel_off % 4
    rel = b"".join(struct.pack("<II", off, kind) for off, kind, _ in relocs)
    names_off = rel_off + len(rel)
    sh_off = names_off + len(names)
    sh_off += -sh_off % 4
    for h in headers:
        if h[1] == SHT_PRX_REL:
            h[4] = rel_off
        elif h[1] == 3:
            h[4], h[5] = names_off, len(names)
        else:
            h[4] = image_off + h[3] if h[1] != SHT_NOBITS else image_off + min(h[3], len(image))
    out = bytearray(sh_off + 40 * (len(headers) + 1))
    ident = b"\x7fELF\x01\x01\x01" + bytes(9)
    struct.pack_into("<16sHHIIIIIHHHHHH", out, 0, ident, 0xFFA0, 8, 1, elf.entry, 52, sh_off,
                     u32(elf.data, 36), 52, 32, 1, 40, len(headers) + 1, len(headers))
    struct.pack_into("<8I", out, 52, PT_LOAD, image_off, 0, modinfo, len(image), memsz, 7, 16)
    out[image_off:image_off + len(image)] = image
    out[rel_off:rel_off + len(rel)] = rel
    out[names_off:names_off + len(names)] = names
    for i, h in enumerate(headers):
        struct.pack_into("<10I", out, sh_off + 40 * (i + 1), *h)
    return bytes(out)


def write_symbols(elf, path):
    rows = sorted({(v, n) for n, v, kind, shndx in elf.symbols()
                   if n and kind in (0, 1, 2) and shndx != 0 and not n.startswith(("$", "."))})
    with open(path, "w", newline="\n") as f:
        for value, name in rows:
            f.write("%s\t%08x\n" % (name, value))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("elf")
    ap.add_argument("out")
    ap.add_argument("--base", type=lambda s: int(s, 16))
    ap.add_argument("--symbols")
    args = ap.parse_args(argv)
    try:
        with open(args.elf, "rb") as f:
            elf = Elf(f.read())
        packed = pack(elf, args.base)
        with open(args.out, "wb") as f:
            f.write(packed)
        if args.symbols:
            write_symbols(elf, args.symbols)
    except (PackError, OSError, struct.error, IndexError) as e:
        print("pack_module: %s" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
