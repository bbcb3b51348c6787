// Module images from byte-built ELF files: relocations, bounds and imported variables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>

#include "runtime/dispatch.h"
#include "runtime/module_image.h"

// The largest single allocation, to see that a size read from a file allocates nothing.
// (GCC takes the replaced pair below for a mismatch once it inlines them.)
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
size_t g_largest_new = 0;

void* operator new(size_t size) {
  if (size > g_largest_new) g_largest_new = size;
  if (void* p = malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }

namespace {

constexpr u32 kBase = 0x08804000;

void put32(std::vector<u8>& b, size_t at, u32 v) {
  if (b.size() < at + 4) b.resize(at + 4);
  memcpy(b.data() + at, &v, 4);
}
u32 get32(const std::vector<u8>& b, size_t at) {
  u32 v;
  memcpy(&v, b.data() + at, 4);
  return v;
}

// A file: ELF header, one program header at 52, segment at p_offset (memsz bytes,
// filesz = words given), relocation section entries at 0x400, section headers at 0x600.
struct ElfBuilder {
  std::vector<u32> words;
  u32 memsz = 0x40;
  u32 modinfo = 0x20;  // p_paddr without the top bit
  u32 p_offset = 0x100;
  std::vector<std::pair<u32, u32>> relocs;  // offset, type

  std::vector<u8> build() const {
    std::vector<u8> f(0x700, 0);
    memcpy(f.data(), "\x7F" "ELF", 4);
    put32(f, 28, 52);
    put32(f, 32, 0x600);
    u16 shentsize = 40, shnum = 2;
    memcpy(f.data() + 46, &shentsize, 2);
    memcpy(f.data() + 48, &shnum, 2);
    put32(f, 52 + 4, p_offset);
    put32(f, 52 + 12, 0x80000000 | modinfo);
    put32(f, 52 + 16, u32(words.size() * 4));
    put32(f, 52 + 20, memsz);
    for (size_t i = 0; i < words.size(); i++) put32(f, p_offset + i * 4, words[i]);
    for (size_t i = 0; i < relocs.size(); i++) {
      put32(f, 0x400 + i * 8, relocs[i].first);
      put32(f, 0x400 + i * 8 + 4, relocs[i].second);
    }
    // Section 0 is empty; section 1 holds the relocations.
    put32(f, 0x600 + 40 + 4, kRelocSectionType);
    put32(f, 0x600 + 40 + 16, 0x400);
    put32(f, 0x600 + 40 + 20, u32(relocs.size() * 8));
    return f;
  }
};

bool build(const ElfBuilder& e, std::vector<u8>* image, u32 base = kBase, u32* modinfo_out = nullptr) {
  std::vector<u8> f = e.build();
  u32 modinfo = 0, refused = 0;
  bool ok = build_module_image(f.data(), f.size(), base, e.memsz, image, &modinfo, &refused);
  if (modinfo_out) *modinfo_out = modinfo;
  return ok;
}

TEST(ModuleImage, Keys) {
  EXPECT_EQ(module_key("disc0:/PSP_GAME/USRDIR/OVL.PRX"), "usrdir/ovl.prx");
  EXPECT_EQ(module_key("PSP_GAME\\usrdir\\ovl.prx"), "usrdir/ovl.prx");
  EXPECT_EQ(module_key("umd0://psp_game/psp_game/x"), "psp_game/x");  // only one prefix goes
  EXPECT_EQ(module_key("SYSDIR/BOOT.BIN"), "sysdir/boot.bin");
}

TEST(ModuleImage, RelocationTypes) {
  ElfBuilder e;
  e.words = {0x00000010, 0x0C000004, 0x3C010000, 0x3C020001, 0x24218000, 0xDEAD};
  e.relocs = {{0, 2}, {4, 4}, {8, 5}, {12, 5}, {16, 6}};
  std::vector<u8> img;
  ASSERT_TRUE(build(e, &img));
  ASSERT_EQ(img.size(), 0x40u);
  EXPECT_EQ(get32(img, 0), kBase + 0x10);
  EXPECT_EQ(get32(img, 4), 0x0C000004u + kBase / 4);
  // Low half 0x8000 (negative) with base 0x08804000: v = 0x08803FFF + ... both high halves get 0x0880.
  EXPECT_EQ(get32(img, 8), 0x3C010880u);
  EXPECT_EQ(get32(img, 12), 0x3C020881u);
  EXPECT_EQ(get32(img, 16), 0x2421C000u);
  EXPECT_EQ(get32(img, 20), 0xDEADu);
  EXPECT_EQ(get32(img, 24), 0u);  // the rest of memsz is zero
}

// Type 7 (16-bit offsets from gp, which moves with the module) leaves the word as it is.
TEST(ModuleImage, GpRelativeRelocationsKeepTheWord) {
  ElfBuilder e;
  e.words = {0x8F828010, 0x00000010, 0x27848000};
  e.relocs = {{0, 7}, {4, 2}, {8, 7}};
  for (u32 base : {kBase, 0x08A00000u}) {
    SCOPED_TRACE(base);
    std::vector<u8> img;
    ASSERT_TRUE(build(e, &img, base));
    EXPECT_EQ(get32(img, 0), 0x8F828010u);
    EXPECT_EQ(get32(img, 4), base + 0x10);
    EXPECT_EQ(get32(img, 8), 0x27848000u);
  }
}

TEST(ModuleImage, RefusedFiles) {
  std::vector<u8> img;
  ElfBuilder unknown;
  unknown.words = {0};
  unknown.relocs = {{0, 3}};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(build(unknown, &img));
  unknown.relocs = {{0, 7}, {0, 8}};  // type 7 is known, the next one is not
  EXPECT_FALSE(build(unknown, &img));
  ElfBuilder outside;
  outside.relocs = {{0x3E, 2}};
  EXPECT_FALSE(build(outside, &img));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("reloc tipo 3 desconhecido\n"), std::string::npos);
  EXPECT_NE(err.find("reloc tipo 8 desconhecido\n"), std::string::npos);
  EXPECT_NE(err.find("reloc fora da imagem: 0000003e\n"), std::string::npos);

  ElfBuilder too_big;
  too_big.words.assign(0x20, 1);  // filesz 0x80 over memsz 0x40
  EXPECT_FALSE(build(too_big, &img));

  std::vector<u8> f = ElfBuilder{}.build();
  u32 modinfo, refused;
  EXPECT_FALSE(build_module_image(f.data(), 63, kBase, 0x40, &img, &modinfo, &refused));  // shorter than the header
  f[0] = 0;
  EXPECT_FALSE(build_module_image(f.data(), f.size(), kBase, 0x40, &img, &modinfo, &refused));
  f = ElfBuilder{}.build();
  put32(f, 28, 0x6F0);  // program header runs past the file
  EXPECT_FALSE(build_module_image(f.data(), f.size(), kBase, 0x40, &img, &modinfo, &refused));
  f = ElfBuilder{}.build();
  put32(f, 0x600 + 40 + 16, 0x6F8);  // relocation section runs past the file
  put32(f, 0x600 + 40 + 20, 16);
  EXPECT_FALSE(build_module_image(f.data(), f.size(), kBase, 0x40, &img, &modinfo, &refused));
  f = ElfBuilder{}.build();
  put32(f, 0x6F0, 0);  // a good relocation, but its last bytes lie past the length told
  put32(f, 0x6F4, 2);
  put32(f, 0x600 + 40 + 16, 0x6F0);
  put32(f, 0x600 + 40 + 20, 8);
  EXPECT_TRUE(build_module_image(f.data(), 0x6F8, kBase, 0x40, &img, &modinfo, &refused));
  EXPECT_FALSE(build_module_image(f.data(), 0x6F4, kBase, 0x40, &img, &modinfo, &refused));
  f = ElfBuilder{}.build();
  put32(f, 32, 0xFFFFFF00);  // section headers outside the file are skipped
  EXPECT_TRUE(build_module_image(f.data(), f.size(), kBase, 0x40, &img, &modinfo, &refused));
  EXPECT_EQ(modinfo, 0x20u);
}

TEST(ModuleImage, MemorySizeIsComparedBeforeTheImageIsMade) {
  struct Case {
    u32 file_memsz;
    u32 expected;
    bool ok;
  } cases[] = {
      {0xFFFFFFF0, 0x40, false},  // a 96-byte file asking for 4 GiB
      {0x80000000, 0x40, false},
      {0x44, 0x40, false},
      {0x3C, 0x40, false},
      {0x40, 0x40, true},
  };
  for (const Case& c : cases) {
    std::vector<u8> f(96, 0);
    memcpy(f.data(), "\x7F" "ELF", 4);
    put32(f, 28, 52);
    put32(f, 52 + 4, 0x50);
    put32(f, 52 + 16, 4);
    put32(f, 52 + 20, c.file_memsz);
    std::vector<u8> img;
    u32 modinfo = 0, refused = 0;
    g_largest_new = 0;
    EXPECT_EQ(build_module_image(f.data(), f.size(), kBase, c.expected, &img, &modinfo, &refused), c.ok);
    EXPECT_LE(g_largest_new, 0x1000u) << std::hex << c.file_memsz;
    EXPECT_EQ(refused, c.ok ? 0u : c.file_memsz);
    EXPECT_EQ(img.size(), c.ok ? 0x40u : 0u);
  }
}

TEST(ModuleImage, ImportedVariables) {
  static const ExportEntry exports[] = {{0xCAFE0001, 0x08900000, "g_shared"}};
  static const ModuleDesc provider = {"PROVIDER", "x", 0x08900000, 0, 0x100, 0, 0, 0, 0,
                                      nullptr, 0, nullptr, 0, exports, 1};
  module_register(&provider);

  // Image layout (offsets): module info at 0x00 (stub_top/end at 44/48), import
  // entry at 0x40 (7 words, 2 variables, table at +20), variable table at 0x60,
  // relocation words at 0x80, patched words at 0xA0..
  std::vector<u8> img(0x100, 0);
  put32(img, 44, kBase + 0x40);
  put32(img, 48, kBase + 0x40 + 28);
  img[0x40 + 8] = 7;
  img[0x40 + 9] = 2;
  put32(img, 0x40 + 20, kBase + 0x60);
  put32(img, 0x60, kBase + 0x80);  // variable 0: relocations
  put32(img, 0x64, 0xCAFE0001);
  put32(img, 0x68, kBase + 0x90);  // variable 1: no export with this NID
  put32(img, 0x6C, 0x12345678);
  auto reloc_word = [](u32 type, u32 target) { return (type << 26) | ((target / 4) & 0x03FFFFFF); };
  put32(img, 0x80, reloc_word(2, kBase + 0x1000));  // outside the image: passed over, the walk goes on
  put32(img, 0x84, reloc_word(2, kBase + 0xA0));
  put32(img, 0x88, reloc_word(5, kBase + 0xA4));
  put32(img, 0x8C, reloc_word(6, kBase + 0xA8));
  put32(img, 0x90, 0);
  put32(img, 0xA0, 4);
  put32(img, 0xA4, 0x3C010000);
  put32(img, 0xA8, 0x24210010);

  testing::internal::CaptureStderr();
  apply_var_imports(img, kBase, 0);
  std::string err = testing::internal::GetCapturedStderr();
  module_unregister(&provider);

  EXPECT_EQ(get32(img, 0xA0), 0x08900004u);
  EXPECT_EQ(get32(img, 0xA4), 0x3C010890u);
  EXPECT_EQ(get32(img, 0xA8), 0x24210010u);
  EXPECT_EQ(err, "[modulo] variavel importada 12345678 sem export\n");

  // Module information outside the image: nothing happens.
  std::vector<u8> small(40, 0);
  apply_var_imports(small, kBase, 0);
}

// A six-word import entry already carries its variable table; an entry or a
// section header cut by the end of the image or the file is not read past it.
TEST(ModuleImage, EntriesAndHeadersAtTheirBounds) {
  static const ExportEntry exports[] = {{0xCAFE0002, 0x08900000, "g_six"}};
  static const ModuleDesc provider = {"PROVIDER6", "x", 0x08900000, 0, 0x100, 0, 0, 0, 0,
                                      nullptr, 0, nullptr, 0, exports, 1};
  module_register(&provider);
  std::vector<u8> img(0x80, 0);
  put32(img, 44, kBase + 0x40);
  put32(img, 48, kBase + 0x40 + 24);
  img[0x40 + 8] = 6;
  img[0x40 + 9] = 1;
  put32(img, 0x40 + 20, kBase + 0x60);
  put32(img, 0x60, kBase + 0x68);
  put32(img, 0x64, 0xCAFE0002);
  put32(img, 0x68, (2u << 26) | ((kBase + 0x70) / 4 & 0x03FFFFFF));
  put32(img, 0x70, 8);
  apply_var_imports(img, kBase, 0);
  EXPECT_EQ(get32(img, 0x70), 0x08900008u);

  // The same entry with only 12 of its bytes inside the image.
  std::vector<u8> cut(img.begin(), img.begin() + 0x4C);
  apply_var_imports(cut, kBase, 0);
  module_unregister(&provider);

  // The last section header sticks out of the file: skipped, the image still builds.
  ElfBuilder e;
  e.words = {1, 2, 3};
  std::vector<u8> f = e.build();
  put32(f, 32, u32(f.size() - 16));
  put32(f, f.size() - 16 + 4, kRelocSectionType);  // only its offset and size lie outside
  u16 one = 1;
  memcpy(f.data() + 48, &one, 2);
  std::vector<u8> image;
  u32 modinfo = 0, refused = 0;
  EXPECT_TRUE(build_module_image(f.data(), f.size(), kBase, e.memsz, &image, &modinfo, &refused));
}

// A module importing one variable, as a toolchain lays it out: module information
// at image offset 0x40 (name "Vars"), import entry at 0x80 (7 words, 1 variable),
// variable table at 0xA0, its relocation words at 0xB0, the patched word at 0xE0.
// Pointers are image offsets made guest addresses by type-2 relocations, so the
// record is only plausible once relocated.
ElfBuilder module_with_variable() {
  ElfBuilder e;
  e.memsz = 0x100;
  e.p_offset = 0x60;
  e.modinfo = 0x40;
  e.words.assign(0x100 / 4, 0);
  auto at = [&](u32 off, u32 v) { e.words[off / 4] = v; };
  auto pointer = [&](u32 off, u32 target) {
    at(off, target);
    e.relocs.push_back({off, 2});
  };
  at(0x44, 0x73726156);  // "Vars"
  pointer(0x40 + 44, 0x80);
  pointer(0x40 + 48, 0x80 + 28);
  at(0x88, 0x0107);  // 7 words, 1 variable
  pointer(0x80 + 20, 0xA0);
  at(0xA0, kBase + 0xB0);  // relocation words (guest addresses: packed for kBase)
  at(0xA4, 0xCAFE0002);
  at(0xB0, (2u << 26) | ((kBase + 0xE0) / 4 & 0x03FFFFFF));
  at(0xE0, 8);
  return e;
}

struct ModuleInfoCase {
  const char* what;
  u32 paddr;
  std::function<void(ElfBuilder&)> spoil;
  u32 want_offset, want_word;
};

TEST(ModuleImage, ModuleInformationAtImageOrFileOffset) {
  static const ExportEntry exports[] = {{0xCAFE0002, 0x08900100, "g_var"}};
  static const ModuleDesc provider = {"PROVIDER", "x", 0x08900000, 0, 0x200, 0, 0, 0, 0,
                                      nullptr, 0, nullptr, 0, exports, 1};
  module_register(&provider);
  auto keep = [](ElfBuilder&) {};
  auto put_word = [](u32 off, u32 v) { return [=](ElfBuilder& e) { e.words[off / 4] = v; }; };
  const u32 patched = 0x08900108, untouched = 8;
  const ModuleInfoCase cases[] = {
      {"image offset, as the format says", 0x40, keep, 0x40, patched},
      {"file offset (p_offset more)", 0xA0, keep, 0x40, patched},
      {"file offset, name not terminated", 0xA0,
       [](ElfBuilder& e) {
         for (u32 off = 0x44; off < 0x60; off += 4) e.words[off / 4] = 0x41414141;
       },
       0xA0, untouched},
      {"file offset, name not printable", 0xA0, put_word(0x44, 0x00017856), 0xA0, untouched},
      {"file offset, empty name", 0xA0, put_word(0x44, 0), 0xA0, untouched},
      {"file offset, import table past the image", 0xA0,
       [](ElfBuilder& e) { e.words[(0x40 + 48) / 4] = 0x100 + 4; }, 0xA0, untouched},
      {"file offset, import table reversed", 0xA0,
       [](ElfBuilder& e) { e.words[(0x40 + 44) / 4] = 0x80 + 32; }, 0xA0, untouched},
      {"image offset past the image", 0x7FFFFFF0, keep, 0x7FFFFFF0, untouched},
  };
  for (const ModuleInfoCase& c : cases) {
    SCOPED_TRACE(c.what);
    ElfBuilder e = module_with_variable();
    e.modinfo = c.paddr;
    c.spoil(e);
    std::vector<u8> img;
    u32 modinfo = 0;
    ASSERT_TRUE(build(e, &img, kBase, &modinfo));
    EXPECT_EQ(modinfo, c.want_offset);
    testing::internal::CaptureStderr();
    apply_var_imports(img, kBase, modinfo);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(get32(img, 0xE0), c.want_word);
  }
  module_unregister(&provider);
}

// A segment offset above the information's address is no file offset: subtracting
// it would wrap round, here onto a plausible record at image offset 0x40.
TEST(ModuleImage, ModuleInformationOffsetDoesNotWrap) {
  std::vector<u8> img(0x80, 0);
  put32(img, 0x44, 0x73726156);  // "Vars"
  put32(img, 0x40 + 44, kBase + 0x60);
  put32(img, 0x40 + 48, kBase + 0x60);
  EXPECT_EQ(module_info_offset(img, kBase, 0x80000040, 0), 0x40u);
  EXPECT_EQ(module_info_offset(img, kBase, 0x80000080, 0x40), 0x40u);
  EXPECT_EQ(module_info_offset(img, kBase, 0x80000000, 0xFFFFFFC0), 0u);
}

}  // namespace
