/*
 * Turns a module's ELF file into a memory image relocated for a chosen base. build_module_image
 * checks the header, copies the first program segment into a zero-filled buffer of its memory
 * size, and applies every relocation section. In those sections, HI16 entries wait in one pending
 * list until a LO16 entry brings the carry. It then locates the module information in the
 * relocated image, and apply_var_imports takes that offset and patches each imported variable's
 * references with an export's address.
 */
#include "runtime/module_image.h"

#include <cstdio>
#include <cstring>

#include "runtime/ascii.h"
#include "runtime/dispatch.h"

namespace {

enum RelocType : u32 { R_MIPS_32 = 2, R_MIPS_26 = 4, R_MIPS_HI16 = 5, R_MIPS_LO16 = 6, R_MIPS_GPREL16 = 7 };

// True when count bytes at offset fit in len; testing offset <= len first keeps len - offset from
// wrapping, so a huge offset fails instead of passing.
bool holds(size_t len, u64 offset, u64 count) { return offset <= len && count <= len - offset; }

u32 rd32(const u8* p) {
  u32 v;
  memcpy(&v, p, 4);
  return v;
}
void wr32(u8* p, u32 v) { memcpy(p, &v, 4); }

// 0x8000 becomes 0xFFFF8000, while 0x7FFF stays 0x00007FFF.
u32 sign_extend16(u32 w) { return u32(s32(int16_t(w & 0xFFFF))); }

// The carry-adjusted high half for a pending HI16 word whose pair value is v.
void fix_high_half(u8* word, u32 v) {
  u32 h = rd32(word);
  // Adds the upper half of v, plus one when bit 15 of v is set, because the paired low half is
  // added sign-extended: v 0x12348000 gives 0x1235, and 0x12350000 + 0xFFFF8000 wraps back to
  // 0x12348000.
  wr32(word, (h & 0xFFFF0000) | (((h & 0xFFFF) + (v >> 16) + ((v >> 15) & 1)) & 0xFFFF));
}

// Applies one relocation section; the pending high halves live for the whole image.
bool apply_reloc_section(const u8* entries, size_t count, std::vector<u8>& image, u32 base, std::vector<u32>& pending) {
  for (size_t i = 0; i < count; i++) {
    u32 r_offset = rd32(entries + i * 8);
    u32 type = rd32(entries + i * 8 + 4) & 0xFF;
    if (!holds(image.size(), r_offset, 4)) {
      fprintf(stderr, "reloc fora da imagem: %08x\n", r_offset);
      return false;
    }
    u8* word = image.data() + r_offset;
    u32 w = rd32(word);
    switch (type) {
      case R_MIPS_32:
        wr32(word, w + base);
        break;
      case R_MIPS_26:
        // Keeps the top 6 opcode bits and adds the base in words to the 26-bit field, wrapping
        // inside it.
        wr32(word, (w & 0xFC000000) | ((w + base / 4) & 0x03FFFFFF));
        break;
      case R_MIPS_HI16:
        pending.push_back(r_offset);
        break;
      case R_MIPS_LO16: {
        // The pair value is the base plus the sign-extended low half; every pending high half gets
        // its carried upper part before the low half gets the base's low 16 bits.
        u32 v = sign_extend16(w) + base;
        for (u32 h : pending) fix_high_half(image.data() + h, v);
        pending.clear();
        wr32(word, (w & 0xFFFF0000) | ((w + base) & 0xFFFF));
        break;
      }
      case R_MIPS_GPREL16:
        break;  // an offset from gp, which moves with the module: the word stays
      default:
        fprintf(stderr, "reloc tipo %u desconhecido\n", type);
        return false;
    }
  }
  return true;
}

bool apply_relocations(const u8* file, size_t len, std::vector<u8>& image, u32 base) {
  u32 shoff = rd32(file + 32);
  u16 shentsize, shnum;
  memcpy(&shentsize, file + 46, 2);
  memcpy(&shnum, file + 48, 2);
  std::vector<u32> pending;
  for (u32 i = 0; i < shnum; i++) {
    // Computed in 64 bits so shoff plus i times shentsize cannot wrap back into the file.
    u64 sh = u64(shoff) + u64(i) * shentsize;
    if (!holds(len, sh, 24)) continue;  // a header outside the file is skipped
    if (rd32(file + sh + 4) != kRelocSectionType) continue;
    u32 sh_offset = rd32(file + sh + 16), sh_size = rd32(file + sh + 20);
    // Section data outside the file fails the whole image, unlike a stray header; sh_size / 8
    // drops a trailing partial entry.
    if (!holds(len, sh_offset, sh_size)) return false;
    if (!apply_reloc_section(file + sh_offset, sh_size / 8, image, base, pending)) return false;
  }
  return true;
}

// Reads a word of the image at a guest address; 0 when it lies outside.
u32 image_word(const std::vector<u8>& image, u32 base, u32 addr) {
  u32 off = addr - base;
  return holds(image.size(), off, 4) ? rd32(image.data() + off) : 0;
}

void patch_variable(std::vector<u8>& image, u32 base, u32 relocs, u32 a) {
  std::vector<u32> pending;
  // A zero word or the image's end stops the walk; each word has the type in its top 6 bits and
  // the target's word address in its low 26: 0x14000100 is type 5 at guest address 0x400. A target
  // outside the image is skipped.
  for (u32 cursor = relocs;; cursor += 4) {
    u32 off = cursor - base;
    if (!holds(image.size(), off, 4)) break;
    u32 word = rd32(image.data() + off);
    if (word == 0) break;
    u32 target = ((word * 4) & 0x0FFFFFFC) - base;
    if (!holds(image.size(), target, 4)) continue;
    u8* t = image.data() + target;
    switch (word >> 26) {
      case R_MIPS_32:
        wr32(t, rd32(t) + a);
        break;
      case R_MIPS_HI16:
        pending.push_back(target);
        break;
      case R_MIPS_LO16: {
        u32 v = a + sign_extend16(rd32(t));
        for (u32 h : pending) fix_high_half(image.data() + h, v);
        pending.clear();
        wr32(t, (rd32(t) & 0xFFFF0000) | ((rd32(t) + a) & 0xFFFF));
        break;
      }
      default:
        break;
    }
  }
}

// The module information record at image offset m looks real: its import table
// lies inside the image and its name is a printable, terminated string.
bool module_info_plausible(const std::vector<u8>& image, u32 base, u32 m) {
  if (!holds(image.size(), m, 52)) return false;
  const u8* info = image.data() + m;
  u32 stub_top = rd32(info + 44), stub_end = rd32(info + 48);
  u64 image_end = u64(base) + image.size();
  if (stub_top < base || stub_top > stub_end || stub_end > image_end) return false;
  const u8* name = info + 4;
  size_t len = 0;
  while (len < kModuleNameBytes && name[len] != 0) {
    if (name[len] < 0x20 || name[len] > 0x7E) return false;
    len++;
  }
  return len > 0 && len < kModuleNameBytes;
}

}  // namespace

u32 module_info_offset(const std::vector<u8>& image, u32 base, u32 p_paddr, u32 p_offset) {
  // The top bit is masked off: p_paddr 0x80001000 with p_offset 0x60 tries 0x1000, then 0xFA0,
  // taken only when 0x1000 fails, the subtraction does not wrap and 0xFA0 passes.
  u32 as_image_offset = p_paddr & 0x7FFFFFFF;
  u32 as_file_offset = as_image_offset - p_offset;
  if (!module_info_plausible(image, base, as_image_offset) && as_image_offset >= p_offset &&
      module_info_plausible(image, base, as_file_offset)) {
    return as_file_offset;
  }
  return as_image_offset;
}

std::string module_key(std::string_view path) {
  std::string key;
  // ms0:\PSP_GAME\USRDIR\A.PRX becomes usrdir/a.prx; only text up to the first colon is dropped,
  // and an all-slash path becomes empty.
  for (char c : path) key += c == '\\' ? '/' : ascii_lower(c);
  size_t colon = key.find(':');
  if (colon != std::string::npos) key.erase(0, colon + 1);
  size_t slashes = key.find_first_not_of('/');
  key.erase(0, slashes == std::string::npos ? key.size() : slashes);
  if (key.rfind("psp_game/", 0) == 0) key.erase(0, 9);
  return key;
}

bool build_module_image(const u8* file, size_t len, u32 base, u32 expected_memsz, std::vector<u8>* image,
                        u32* modinfo_off, u32* refused_memsz) {
  *refused_memsz = 0;
  if (len < 64 || memcmp(file, "\x7F" "ELF", 4) != 0) return false;
  u32 phoff = rd32(file + 28);
  if (!holds(len, phoff, 32)) return false;
  const u8* ph = file + phoff;
  u32 p_offset = rd32(ph + 4), p_paddr = rd32(ph + 12), p_filesz = rd32(ph + 16), p_memsz = rd32(ph + 20);
  // The size comes from the disc file: compared before anything of that size exists.
  if (p_memsz != expected_memsz) {
    *refused_memsz = p_memsz;
    return false;
  }
  if (p_filesz > p_memsz || !holds(len, p_offset, p_filesz)) return false;
  // Zero-filled to the memory size, so everything past p_filesz reads as zeros.
  image->assign(p_memsz, 0);
  memcpy(image->data(), file + p_offset, p_filesz);
  if (!apply_relocations(file, len, *image, base)) return false;
  *modinfo_off = module_info_offset(*image, base, p_paddr, p_offset);  // the relocated import table decides
  return true;
}

void apply_var_imports(std::vector<u8>& image, u32 base, u32 modinfo_off) {
  if (!holds(image.size(), modinfo_off, 52)) return;
  u32 stub_top = rd32(image.data() + modinfo_off + 44), stub_end = rd32(image.data() + modinfo_off + 48);
  // Stubs are walked by their own length, words times 4 bytes; a zero length, which would never
  // advance, stops the walk, as does a stub whose first 10 bytes leave the image.
  for (u32 cursor = stub_top; cursor < stub_end;) {
    u32 off = cursor - base;
    if (!holds(image.size(), off, 10)) break;
    const u8* entry = image.data() + off;
    u8 words = entry[8], var_count = entry[9];
    if (words == 0) break;
    // Only a stub longer than 5 words reaches the table pointer at byte 20; each table record is 8
    // bytes, the reference list's address and then the nid.
    if (var_count != 0 && words > 5) {
      if (!holds(image.size(), off, 24)) break;
      u32 table = rd32(entry + 20);
      for (u32 v = 0; v < var_count; v++) {
        u32 relocs = image_word(image, base, table + v * 8);
        u32 nid = image_word(image, base, table + v * 8 + 4);
        u32 addr = 0;
        if (!export_by_nid(nid, &addr)) {
          fprintf(stderr, "[modulo] variavel importada %08x sem export\n", nid);
          continue;
        }
        patch_variable(image, base, relocs, addr);
      }
    }
    cursor += u32(words) * 4;
  }
}
