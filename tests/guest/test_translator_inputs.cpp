// Malformed input for the packer and the translator: each case must end with a
// non-zero exit and a reason on the last line, never with a Python traceback.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// Directory of the built guest test files, formed at compile time by joining string literals with
// HM_TESTDATA_DIR.
const std::string kGuest = HM_TESTDATA_DIR "/guest";

// A missing or unreadable file gives an empty vector, because the stream fails and the iterators
// meet at once; the ASSERT_GT size checks catch that case.
Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
// Creates the parent directories first, so writing into a freshly removed scratch tree still
// works. The temporary stream is closed at the end of the statement, so the bytes are on disk
// before the command runs.
void write_file(const std::string& path, const Bytes& b) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
void write_text(const std::string& path, const std::string& t) { write_file(path, Bytes(t.begin(), t.end())); }
// Reads 4 bytes in host byte order with memcpy, so the offset does not have to be aligned.
unsigned rd32(const Bytes& b, size_t off) {
  unsigned v;
  memcpy(&v, b.data() + off, 4);
  return v;
}
void wr32(Bytes& b, size_t off, unsigned v) { memcpy(b.data() + off, &v, 4); }

struct RunResult {
  int status;
  std::string output, last_line;
};

// Runs the command through the shell with stderr merged into stdout. status is the raw wait status
// from pclose, which is non-zero when the exit code is non-zero.
RunResult run(const std::string& command) {
  RunResult r{0, "", ""};
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  r.status = pclose(p);
  // Trailing CR and LF are skipped to find the last non-empty line. For "a\nb\n\n", end is 2 and
  // start is 1, which gives "b". If the output holds only newlines, last_line stays empty.
  size_t end = r.output.find_last_not_of("\r\n");
  if (end != std::string::npos) {
    size_t start = r.output.rfind('\n', end);
    r.last_line = r.output.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1) + 1);
  }
  return r;
}

// Offset of a section header's field by section name in a 32-bit ELF.
size_t section_field(const Bytes& elf, const std::string& name, int field) {
  // Reads the ELF32 header fields: e_shoff at 32, e_shnum at 48 and e_shstrndx at 50. Each section
  // header is 40 bytes long, and strs is the sh_offset (+16) of the section-name table.
  unsigned shoff = rd32(elf, 32);
  unsigned short shnum, shstrndx;
  memcpy(&shnum, elf.data() + 48, 2);
  memcpy(&shstrndx, elf.data() + 50, 2);
  unsigned strs = rd32(elf, shoff + 40 * shstrndx + 16);
  for (unsigned i = 0; i < shnum; i++) {
    size_t h = shoff + 40 * i;
    // sh_name (+0) is an offset into the name table. field counts words, so 4 is sh_offset and 5
    // is sh_size. The result is 0 when no section matches.
    if (name == reinterpret_cast<const char*>(elf.data() + strs + rd32(elf, h))) return h + 4 * field;
  }
  return 0;
}

struct PackCase {
  const char* what;
  std::function<void(Bytes&)> mutate;
  const char* extra_args;
  const char* reason;
};

TEST(TranslatorInputs, PackerRefusesMalformedPrograms) {
  const Bytes good = read_file(kGuest + "/guest_tests.elf");
  ASSERT_GT(good.size(), 1000u);
  const PackCase cases[] = {
      {"text file", [](Bytes& b) { b.assign(100, 'x'); }, "--base 08804000", "not an ELF file"},
      {"truncated", [](Bytes& b) { b.resize(40); }, "--base 08804000", "not an ELF file"},
      {"headers cut off", [](Bytes& b) { b.resize(200); }, "--base 08804000", "outside the file"},
      {"unsupported relocation",
       [](Bytes& b) {
         // rel is the file offset of the first relocation entry. Its r_info word at +4 keeps the
         // symbol bits and gets type 3 in the low byte.
         size_t rel = rd32(b, section_field(b, ".rel.text", 4));
         wr32(b, rel + 4, (rd32(b, rel + 4) & ~0xFFu) | 3);
       },
       "--base 08804000", "relocation type 3"},
      {"relocation out of range",
       [](Bytes& b) { wr32(b, rd32(b, section_field(b, ".rel.text", 4)), 0x7FFFFFF0); }, "--base 08804000",
       "relocation outside the image"},
      {"imported variables without a base", [](Bytes&) {}, "", "give --base"},
  };
  // Every case reuses pack/in.elf and pack/out.prx, each starting again from an untouched copy of
  // the good file.
  fs::create_directories("pack");
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    c.mutate(b);
    write_file("pack/in.elf", b);
    RunResult r = run("python3 " HM_SOURCE_DIR "/tests/guest/pack_module.py pack/in.elf pack/out.prx " +
                std::string(c.extra_args));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.last_line.find(c.reason), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Traceback"), std::string::npos) << r.output;
  }
}

struct TranslateCase {
  const char* what;
  std::function<void(Bytes&)> mutate;  // the packed module
  std::string table;                   // modules.tsv
  const char* reason;
};

TEST(TranslatorInputs, TranslatorRefusesMalformedModules) {
  const Bytes good = read_file(kGuest + "/guest_tests.prx");
  ASSERT_GT(good.size(), 1000u);
  const std::string boot = "BOOT\tSYSDIR/BOOT.BIN\t08804000\n";
  auto keep = [](Bytes&) {};
  // Reads the word that the "module information outside the image" case overwrites, so the
  // translator treats it as the module information offset.
  unsigned modinfo = rd32(good, 52 + 12);
  const TranslateCase cases[] = {
      {"not an ELF", [](Bytes& b) { b.assign(80, 0); }, boot, "not an ELF module"},
      {"truncated", [](Bytes& b) { b.resize(60); }, boot, "not an ELF module"},
      {"segment beyond the file", [](Bytes& b) { b.resize(0x200); }, boot, "loadable segment outside the file"},
      {"relocation out of range",
       [](Bytes& b) { wr32(b, rd32(b, section_field(b, ".rel.prx", 4)), 0x00FFFFF0); }, boot,
       "relocation outside the image"},
      {"unknown relocation type",
       [](Bytes& b) { wr32(b, rd32(b, section_field(b, ".rel.prx", 4)) + 4, 3); }, boot, "relocation type 3 unknown"},
      {"relocation section beyond the file",
       [](Bytes& b) { wr32(b, section_field(b, ".rel.prx", 5), 0x7FFFFFF0); }, boot,
       "relocation section outside the file"},
      {"stub table outside the image",
       [modinfo](Bytes& b) {
         // 0x60 + modinfo is used as the file position of the module information. Its words at 44
         // and 48 are set to a 0x40-byte range far past the image.
         wr32(b, 0x60 + modinfo + 44, 0x00100000);
         wr32(b, 0x60 + modinfo + 48, 0x00100040);
       },
       boot, "stub table outside the image"},
      {"module information outside the image", [](Bytes& b) { wr32(b, 52 + 12, 0x00FFFFFF); }, boot,
       "module information outside the image"},
      {"missing module", keep, "BOOT\tSYSDIR/NONE.BIN\t08804000\n", "missing in the game folder"},
      {"name not an identifier", keep, "BO-OT\tSYSDIR/BOOT.BIN\t08804000\n", "not a C identifier"},
      {"path leaving the game folder", keep, "BOOT\t../BOOT.BIN\t08804000\n", "bad path"},
      {"bad base", keep, "BOOT\tSYSDIR/BOOT.BIN\txyz\n", "bad base list"},
      {"empty table", keep, "# nothing\n", "lists no module"},
      {"name used twice", keep, boot + boot, "used twice"},
  };
  for (const TranslateCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The tree is rebuilt for each case, so no output left by an earlier case can satisfy or break
    // the check on gen/modulos.tsv.
    fs::remove_all("tr");
    Bytes b = good;
    c.mutate(b);
    write_file("tr/game/PSP_GAME/SYSDIR/BOOT.BIN", b);
    fs::create_directories("tr/prog/tools");
    // The translator is copied into the scratch tree, so the table files written next change only
    // the copy.
    fs::copy(HM_SOURCE_DIR "/tools/translator", "tr/prog/tools/translator", fs::copy_options::recursive);
    write_text("tr/prog/tools/translator/nid_names.tsv", "109F50BC\tsceIoOpen\n");
    write_text("tr/prog/tools/translator/modules.tsv", c.table);
    // HM_JOGO is resolved from tr/prog/tools, so ../../game is tr/game.
    RunResult r = run("cd tr/prog/tools && HM_JOGO=../../game python3 translator/build_modules.py");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.last_line.find(c.reason), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Traceback"), std::string::npos) << r.output;
    // A refused input must leave no generated module table behind.
    EXPECT_FALSE(fs::exists("tr/prog/gen/modulos.tsv"));
  }
}

TEST(TranslatorInputs, TranslatorNeedsItsEnvironmentAndTable) {
  fs::remove_all("env");
  fs::create_directories("env/prog/tools");
  fs::copy(HM_SOURCE_DIR "/tools/translator", "env/prog/tools/translator", fs::copy_options::recursive);
  // env -u removes HM_JOGO even when the test runner's own environment sets it.
  RunResult r = run("cd env/prog/tools && env -u HM_JOGO python3 translator/build_modules.py");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.last_line.find("HM_JOGO is not set"), std::string::npos) << r.output;
  // HM_VER selects a per-version table named modules_<HM_VER>.tsv, which the copied translator
  // does not contain, so the reason names that file.
  r = run("cd env/prog/tools && HM_JOGO=/nonexistent HM_VER=QXEZ00000 python3 translator/build_modules.py");
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.last_line.find("modules_QXEZ00000.tsv"), std::string::npos) << r.output;
}

}  // namespace
