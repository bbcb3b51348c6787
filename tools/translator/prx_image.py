"""A relocatable module's memory image, built the way the program's module
loader builds it, and the tables read from it (module information, imports,
exports). Every read is bounds-checked; a malformed module raises
TranslateError with the reason."""
import struct

SHT_NOBITS = 8
SHT_PRX_REL = 0x700000A0
SHF_EXECINSTR = 4


class TranslateError(Exception):
    pass


def sext16(v):
    v &= 0xFFFF
    return v - 0x10000 if v & 0x8000 else v


class Image:
    """Relocated memory image of one module at one base."""

    def __init__(self, data, base, what):
        self.what = what
        self.base = base
        self.data = data
        if len(data) < 64 or data[:4] != b"\x7fELF":
            raise TranslateError("%s: not an ELF module" % what)
        self.entry_off = self.file_u32(24)
        phoff = self.file_u32(28)
        if phoff + 32 > len(data):
            raise TranslateError("%s: program header outside the file" % what)
        p_offset, p_paddr, p_filesz, p_memsz = (self.file_u32(phoff + 4), self.file_u32(phoff + 12),
                                                self.file_u32(phoff + 16), self.file_u32(phoff + 20))
        if p_filesz > p_memsz or p_offset + p_filesz > len(data):
            raise TranslateError("%s: loadable segment outside the file" % what)
        self.filesz, self.memsz = p_filesz, p_memsz
        self.p_offset, self.p_paddr = p_offset, p_paddr
        self.mem = bytearray(p_memsz)
        self.mem[:p_filesz] = data[p_offset:p_offset + p_filesz]
        self.sections = self.read_sections()
        # Code addresses met while relocating: words of type 2, and high/low pairs.
        self.reloc_words = []
        self.reloc_pairs = []
        self.relocate()
        self.modinfo = module_info_offset(self.mem, base, p_paddr, p_offset)

    def file_u32(self, off):
        if off + 4 > len(self.data):
            raise TranslateError("%s: read outside the file at 0x%x" % (self.what, off))
        return struct.unpack_from("<I", self.data, off)[0]

    def file_u16(self, off):
        if off + 2 > len(self.data):
            raise TranslateError("%s: read outside the file at 0x%x" % (self.what, off))
        return struct.unpack_from("<H", self.data, off)[0]

    def read_sections(self):
        """(type, flags, addr, offset, size) of each section header inside the file."""
        shoff, shentsize, shnum = self.file_u32(32), self.file_u16(46), self.file_u16(48)
        out = []
        for i in range(shnum):
            o = shoff + i * shentsize
            if shentsize < 40 or o + 40 > len(self.data):
                continue  # a header outside the file is skipped
            _, kind, flags, addr, off, size = struct.unpack_from("<6I", self.data, o)
            out.append((kind, flags, addr, off, size))
        return out

    def u32(self, off):
        if off < 0 or off + 4 > len(self.mem):
            raise TranslateError("%s: read outside the image at 0x%x" % (self.what, off))
        return struct.unpack_from("<I", self.mem, off)[0]

    def put(self, off, value):
        struct.pack_into("<I", self.mem, off, value & 0xFFFFFFFF)

    def guest_u32(self, addr):
        return self.u32(addr - self.base)

    def cstring(self, addr):
        off = addr - self.base
        if off < 0 or off >= len(self.mem):
            raise TranslateError("%s: string outside the image at 0x%08x" % (self.what, addr))
        end = self.mem.find(b"\0", off)
        if end < 0:
            raise TranslateError("%s: unterminated string at 0x%08x" % (self.what, addr))
        return bytes(self.mem[off:end])

    def relocate(self):
        base = self.base
        pending = []
        for kind, _, _, off, size in self.sections:
            if kind != SHT_PRX_REL:
                continue
            if off + size > len(self.data):
                raise TranslateError("%s: relocation section outside the file" % self.what)
            for e in range(off, off + size - size % 8, 8):
                r_offset, r_info = struct.unpack_from("<II", self.data, e)
                rtype = r_info & 0xFF
                if r_offset + 4 > len(self.mem):
                    raise TranslateError("%s: relocation outside the image at 0x%08x" % (self.what, r_offset))
                w = self.u32(r_offset)
                if rtype == 2:
                    self.put(r_offset, w + base)
                    self.reloc_words.append(r_offset)
                elif rtype == 4:
                    self.put(r_offset, (w & 0xFC000000) | ((w + base // 4) & 0x03FFFFFF))
                elif rtype == 5:
                    pending.append(r_offset)
                elif rtype == 6:
                    v = (sext16(w) + base) & 0xFFFFFFFF
                    new_lo = (w + base) & 0xFFFF
                    for h_off in pending:
                        h = self.u32(h_off)
                        new_h = ((h & 0xFFFF) + (v >> 16) + ((v >> 15) & 1)) & 0xFFFF
                        self.put(h_off, (h & 0xFFFF0000) | new_h)
                        self.reloc_pairs.append(((new_h << 16) + sext16(new_lo)) & 0xFFFFFFFF)
                    pending = []
                    self.put(r_offset, (w & 0xFFFF0000) | new_lo)
                elif rtype == 7:
                    pass  # an offset from gp, which moves with the module: the word stays
                else:
                    raise TranslateError("%s: relocation type %d unknown" % (self.what, rtype))

    def sizes(self):
        """text, data and bss sizes: code sections first, zero-filled ones last."""
        text_end = 0
        bss = 0
        for kind, flags, addr, _, size in self.sections:
            if kind == SHT_PRX_REL:
                continue
            if flags & SHF_EXECINSTR:
                text_end = max(text_end, addr + size)
            if kind == SHT_NOBITS:
                bss += size
        if text_end == 0 or text_end > self.filesz:
            text_end = self.filesz
        bss = min(bss, self.memsz - self.filesz) if bss else self.memsz - self.filesz
        return text_end, self.memsz - text_end - bss, bss


MODULE_NAME_BYTES = 28


def module_info_plausible(mem, base, m):
    """The module information record at image offset m looks real: its import
    table lies inside the image and its name is a printable, terminated string."""
    if m < 0 or m + 52 > len(mem):
        return False
    stub_top, stub_end = struct.unpack_from("<II", mem, m + 44)
    if not base <= stub_top <= stub_end <= base + len(mem):
        return False
    name = bytes(mem[m + 4:m + 4 + MODULE_NAME_BYTES])
    end = name.find(b"\0")
    return end > 0 and all(0x20 <= b <= 0x7E for b in name[:end])


def module_info_offset(mem, base, p_paddr, p_offset):
    """The module information's offset in the image, decided as the program's
    loader decides it. p_paddr holds it as an image offset; some toolchains store
    the file offset there instead (p_offset more), so when the record there does
    not look real and the one p_offset lower does, that one is taken."""
    as_image_offset = p_paddr & 0x7FFFFFFF
    as_file_offset = as_image_offset - p_offset
    if (not module_info_plausible(mem, base, as_image_offset) and as_file_offset >= 0
            and module_info_plausible(mem, base, as_file_offset)):
        return as_file_offset
    return as_image_offset


def module_info(img):
    m = img.modinfo
    if m + 52 > len(img.mem):
        raise TranslateError("%s: module information outside the image" % img.what)
    return {
        "gp": img.u32(m + 32),
        "ent_top": img.u32(m + 36),
        "ent_end": img.u32(m + 40),
        "stub_top": img.u32(m + 44),
        "stub_end": img.u32(m + 48),
    }


def imports(img, info):
    """(stub address, NID, library name) of every imported function."""
    out = []
    cursor, end = info["stub_top"], info["stub_end"]
    top = img.base + len(img.mem)
    if cursor != end and not (img.base <= cursor <= end <= top):
        raise TranslateError("%s: stub table outside the image (0x%08x-0x%08x)" % (img.what, cursor, end))
    while cursor < end:
        if cursor + 20 > top:
            raise TranslateError("%s: stub table entry outside the image at 0x%08x" % (img.what, cursor))
        length = img.mem[cursor - img.base + 8]
        if length == 0:
            break
        lib = img.cstring(img.guest_u32(cursor))
        count = struct.unpack_from("<H", img.mem, cursor - img.base + 10)[0]
        nids, stubs = img.guest_u32(cursor + 12), img.guest_u32(cursor + 16)
        for i in range(count):
            stub = stubs + 8 * i
            if not (img.base <= stub and stub + 8 <= top):
                raise TranslateError("%s: import stub outside the image at 0x%08x" % (img.what, stub))
            out.append((stub, img.guest_u32(nids + 4 * i), lib))
        cursor += length * 4
    return out


def exports(img, info):
    """(NID, address, library name or None, is_function) of every export."""
    out = []
    cursor, end = info["ent_top"], info["ent_end"]
    top = img.base + len(img.mem)
    if cursor != end and not (img.base <= cursor <= end <= top):
        raise TranslateError("%s: export table outside the image" % img.what)
    while cursor < end:
        if cursor + 16 > top:
            raise TranslateError("%s: export entry outside the image at 0x%08x" % (img.what, cursor))
        name_ptr = img.guest_u32(cursor)
        length = img.mem[cursor - img.base + 8]
        nvars = img.mem[cursor - img.base + 9]
        nfuncs = struct.unpack_from("<H", img.mem, cursor - img.base + 10)[0]
        table = img.guest_u32(cursor + 12)
        lib = img.cstring(name_ptr) if name_ptr else None
        total = nfuncs + nvars
        for i in range(total):
            nid = img.guest_u32(table + 4 * i)
            addr = img.guest_u32(table + 4 * (total + i))
            out.append((nid, addr, lib, i < nfuncs))
        if length == 0:
            break
        cursor += length * 4
    return out
