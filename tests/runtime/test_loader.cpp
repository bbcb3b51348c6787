// The module loader against a byte-built test disc and hand-made compiled-module
// records: keys, several bases, reloading, firmware, refusals and the module
// system functions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>

#include "disc/disc.h"
#include "disc/discfs.h"
#include "disc/installer.h"
#include "hle/kernel.h"
#include "hle/kernel_state.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/guest_memory.h"
#include "runtime/loader.h"
#include "runtime/host_helpers.h"
#include "support/capture_stderr.h"
#include "support/child_process_win.h"
#include "support/host_files.h"
#include "support/guest_memory_fixture.h"
#include "textures/pctext.h"

namespace {

constexpr u32 kOvlBase1 = 0x08900000, kOvlBase2 = 0x08A00000;
constexpr u32 kEntry = 0x08900010;

int g_entry_calls = 0;
void overlay_entry(CpuContext* c) {
  g_entry_calls++;
  EXPECT_EQ(c->gpr[R_GP], 0x1234u) << "the module's gp while its entry runs";
  EXPECT_EQ(c->gpr[R_A0], 8u);
  EXPECT_EQ(c->gpr[R_A1], 0x08800100u);
  c->gpr[R_V0] = 77;
}
const FnEntry kOvlFns[] = {{kEntry, overlay_entry}};

ModuleDesc desc(const char* name, const char* path, u32 base, u32 memsz, u32 entry = 0, const FnEntry* fns = nullptr,
                u32 nfns = 0) {
  return ModuleDesc{name, path, base, 0x1234, memsz, 0x40, 0x10, 0, entry, fns, nfns, nullptr, 0, nullptr, 0};
}

const ModuleDesc kModules[] = {
    desc("OVL", "USRDIR/OVL.PRX", kOvlBase1, 0x100, kEntry, kOvlFns, 1),
    desc("OVL_08A00000", "USRDIR/OVL.PRX", kOvlBase2, 0x100),
    desc("BAD", "USRDIR/BAD.PRX", 0x08B00000, 0x100),
    desc("SIZE", "usrdir/size.prx", 0x08B80000, 0x100),
    desc("GONE", "USRDIR/GONE.PRX", 0x08C00000, 0x100),
    desc("BOOT", "SYSDIR/BOOT.BIN", 0x08C80000, 0x100),
};

u32 rd(u32 addr) { return guest_read32(addr); }

class Loader : public ::testing::Test {
 protected:
  void SetUp() override {
    test_guest_memory();
    kernel_reset();
    blocks_clear();
    loader_use_modules(kModules, 6);
    modules_restore({});
    ASSERT_TRUE(iso_open(HM_TESTDATA_DIR "/loader.iso", false));
    // The system texts are searched at the first disc file read: here, so no test's log holds the count line.
    uint8_t none = 0;
    if (!g_pctext.built) capture_stderr([&] { pctext_patch(0, 0, &none, 0); });
  }
  void TearDown() override {
    for (const ModuleDesc& m : kModules) module_unregister(&m);
    loader_use_modules(nullptr, 0);
    disc_close_all();
  }
  u32 load(const std::string& path, bool* loaded) {
    u32 r = 0;
    log = capture_stderr([&] { r = load_module(path, loaded); });
    return r;
  }
  std::string log;
};

TEST_F(Loader, KeysSelectOneModuleAndRelocate) {
  bool loaded = false;
  u32 uid = load("disc0:/PSP_GAME/USRDIR/OVL.PRX", &loaded);
  ASSERT_TRUE(loaded) << log;
  EXPECT_NE(log.find("[modulo] carregado OVL em 0x08900000 (uid "), std::string::npos) << log;
  EXPECT_EQ(rd(kOvlBase1), kOvlBase1 + 0x10);
  // Two high halves paired with one low half of 0x8000 both get 0x0890 (carry-adjusted).
  EXPECT_EQ(rd(kOvlBase1 + 4), 0x3C010890u);
  EXPECT_EQ(rd(kOvlBase1 + 8), 0x3C020891u);
  EXPECT_EQ(rd(kOvlBase1 + 12), 0x24218000u);
  EXPECT_TRUE(module_is_registered("OVL"));

  // Another spelling of the same path: already loaded, same uid, nothing copied again.
  guest_write32(kOvlBase1, 0xAAAA5555);
  bool again = false;
  EXPECT_EQ(load("PSP_GAME\\usrdir\\ovl.prx", &again), uid);
  EXPECT_TRUE(again);
  EXPECT_EQ(rd(kOvlBase1), 0xAAAA5555u);
  EXPECT_EQ(modules_snapshot()->size(), 1u);
}

TEST_F(Loader, SecondBaseWhenTheFirstIsTakenThenNone) {
  ASSERT_NE(block_alloc(0x100, BLOCK_AT, kOvlBase1, "taken"), 0u);
  bool loaded = false;
  load("USRDIR/OVL.PRX", &loaded);
  ASSERT_TRUE(loaded) << log;
  EXPECT_NE(log.find("carregado OVL_08A00000 em 0x08a00000"), std::string::npos) << log;
  EXPECT_EQ(rd(kOvlBase2), kOvlBase2 + 0x10);

  // Both bases occupied (the second by the block of the copy just loaded, which
  // the list no longer names): the allocator hint and, once, the memory map.
  modules_restore({});
  EXPECT_EQ(load("USRDIR/OVL.PRX", &loaded), kErrNoPartitionMemory);
  EXPECT_FALSE(loaded);
  EXPECT_NE(log.find("[modulo] OVL: nenhuma base recompilada livre (tentadas: 0x08900000 0x08a00000). O alocador "
                     "poria em 0x"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("[mem] tamanho pedido 00000100; mapa:\n"), std::string::npos) << log;
}

TEST_F(Loader, Refusals) {
  struct Case {
    const char* path;
    u32 result;
    const char* line;
  } cases[] = {
      {"USRDIR/BAD.PRX", kErrModuleMismatch, "reloc tipo 3 desconhecido\n"},
      {"USRDIR/BAD.PRX", kErrModuleMismatch,
       "[modulo] BAD: imagem incompativel com o codigo recompilado (tamanho 0, esperado 256)\n"},
      {"USRDIR/SIZE.PRX", kErrModuleMismatch,
       "[modulo] SIZE: imagem incompativel com o codigo recompilado (tamanho 512, esperado 256)\n"},
      {"USRDIR/GONE.PRX", kErrIoNotFound, "[modulo] GONE ausente no ISO\n"},
      {"USRDIR/NEVER.PRX", kErrModuleMismatch,
       "[modulo] 'USRDIR/NEVER.PRX' nao foi recompilado (tools/translator/modules.tsv)\n"},
  };
  for (const Case& c : cases) {
    bool loaded = true;
    EXPECT_EQ(load(c.path, &loaded), c.result) << c.path;
    EXPECT_FALSE(loaded);
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
  }
  EXPECT_TRUE(modules_snapshot()->empty());
  EXPECT_TRUE(block_range_free(0x08B00000, 0x100)) << "a failed load leaves no block";
}

// HM_NO_ISO_CACHE is read once per process: the store without its memory copy
// is checked in a child run of this program.
constexpr char kNoCopyChild[] = "HM_LOADER_TEST_NO_COPY_CHILD";

// Module files of an installed folder that cannot be loaded as the index says:
// one gone or cut short after installing is a read error naming the file, not an
// incompatible image or a module run on zeros; one the index gives more bytes
// than the game's memory holds is refused before anything is allocated for it.
// With the store's memory copy, and without it in a child run.
TEST_F(Loader, InstalledModuleFileUnreadableCutOrOversized) {
  const bool copy_wanted = getenv(kNoCopyChild) == nullptr;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "hm_loader_installed";
  const std::filesystem::path module = folder / "PSP_GAME" / "USRDIR" / "OVL.PRX";
  auto claim_four_gigabytes = [&] {
    std::string index = read_host_file(folder / "_disco.tsv"), out, line;
    std::istringstream lines(index);
    while (std::getline(lines, line)) {
      if (line.ends_with("PSP_GAME/USRDIR/OVL.PRX")) {  // "F <sector> <size> <path>"
        const size_t size_at = line.find(' ', 2) + 1, size_end = line.find(' ', size_at);
        line = line.substr(0, size_at) + "4000000000" + line.substr(size_end);
      }
      out += line + "\n";
    }
    write_host_file(folder / "_disco.tsv", out);
  };
  const char* read_error = "[modulo] OVL: erro de leitura do disco em PSP_GAME/USRDIR/OVL.PRX\n";
  struct Case {
    const char* name;
    std::function<void()> damage;
    u32 result;
    const char* line;
    bool copied;  // the index's files fit a memory copy
  } cases[] = {
      {"file gone", [&] { ASSERT_TRUE(std::filesystem::remove(module)); }, kErrIoRead, read_error, true},
      {"cut to half", [&] { std::filesystem::resize_file(module, 896); }, kErrIoRead,
       "[iso] arquivo instalado PSP_GAME/USRDIR/OVL.PRX tem 896 de 1792 bytes", true},
      {"cut by one byte", [&] { std::filesystem::resize_file(module, 1791); }, kErrIoRead, read_error, true},
      {"4 GB in the index", claim_four_gigabytes, kErrModuleMismatch,
       "[modulo] OVL: PSP_GAME/USRDIR/OVL.PRX tem 4000000000 bytes, mais que a memoria do jogo\n", false},
  };
  for (const Case& c : cases) {
    remove_host_tree(folder);
    disc_close_all();
    std::wstring error;
    ASSERT_TRUE(install_iso(utf8_to_wide(HM_TESTDATA_DIR "/loader.iso"), folder.wstring(), nullptr, nullptr, &error));
    c.damage();
    ASSERT_TRUE(open_installed_disc(folder.wstring())) << c.name;
    EXPECT_EQ(discfs_copy_status().present, c.copied && copy_wanted) << c.name;
    bool loaded = true;
    EXPECT_EQ(load("USRDIR/OVL.PRX", &loaded), c.result) << c.name;
    EXPECT_FALSE(loaded) << c.name;
    EXPECT_NE(log.find(c.line), std::string::npos) << c.name << ": " << log;
    if (c.result == kErrIoRead) {
      EXPECT_NE(log.find(read_error), std::string::npos) << c.name << ": " << log;
    }
    EXPECT_EQ(log.find("incompativel"), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(log.find("carregado"), std::string::npos) << c.name << ": " << log;
    EXPECT_FALSE(module_is_registered("OVL")) << c.name;
    EXPECT_TRUE(block_range_free(kOvlBase1, 0x100)) << c.name << ": a failed load leaves no block";
  }
  disc_close_all();
  remove_host_tree(folder);
  if (!copy_wanted) return;
  ChildResult r = run_test_in_child("Loader.InstalledModuleFileUnreadableCutOrOversized",
                                    {{"HM_NO_ISO_CACHE", "1"}, {kNoCopyChild, "1"}});
  EXPECT_EQ(r.exit_code, 0u) << r.output;
  EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

// A disc image that ends halfway through a module file: the read comes back
// short, and the module is not loaded with zeros for its missing half.
TEST_F(Loader, AnImageEndingInsideTheModuleFileIsAReadError) {
  u32 sector = 0, size = 0;
  bool is_dir = false;
  ASSERT_EQ(disc_lookup("PSP_GAME/USRDIR/OVL.PRX", &sector, &size, &is_dir), 0);
  ASSERT_EQ(size, 1792u);
  const std::string cut = HM_TEST_OUTPUT_DIR "/loader_cut_in_ovl.iso";
  std::string image = read_host_file(HM_TESTDATA_DIR "/loader.iso");
  ASSERT_GT(image.size(), size_t(sector) * 2048 + size);
  image.resize(size_t(sector) * 2048 + size / 2);
  write_host_file(cut, image);
  disc_close_all();
  ASSERT_TRUE(iso_open(cut, false));
  std::vector<u8> half(size);
  ASSERT_EQ(disc_read(sector, 0, half.data(), size), 896) << "the image holds half of the file";

  bool loaded = true;
  EXPECT_EQ(load("USRDIR/OVL.PRX", &loaded), kErrIoRead);
  EXPECT_FALSE(loaded);
  EXPECT_NE(log.find("[modulo] OVL: erro de leitura do disco em PSP_GAME/USRDIR/OVL.PRX\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("carregado"), std::string::npos) << log;
  EXPECT_TRUE(modules_snapshot()->empty());
  EXPECT_FALSE(module_is_registered("OVL"));
  EXPECT_TRUE(block_range_free(kOvlBase1, 0x100)) << "nothing placed in memory";
  disc_close_all();
  std::filesystem::remove(cut);
}

TEST_F(Loader, FirmwareByRawSectorPath) {
  u32 sector = 0, size = 0;
  bool is_dir = false;
  ASSERT_EQ(disc_lookup("PSP_GAME/USRDIR/module/fw.prx", &sector, &size, &is_dir), 0);
  char path[96];
  snprintf(path, sizeof path, "disc0:/sce_lbn0x%x_size0x%x", sector, size);
  bool loaded = false;
  u32 uid = load(path, &loaded);
  EXPECT_TRUE(loaded);
  EXPECT_NE(log.find("[modulo] FW.PRX (firmware) -> substituido por HLE\n"), std::string::npos) << log;
  EXPECT_EQ(load(path, &loaded), uid);

  // Starting a firmware module runs nothing, stores 0 and returns the uid.
  CpuContext c{};
  c.gpr[R_A0] = uid;
  c.gpr[R_A3] = 0x08800000;
  guest_write32(0x08800000, 0xFFFFFFFF);
  hle_lookup("sceKernelStartModule")(&c);
  EXPECT_EQ(c.gpr[R_V0], uid);
  EXPECT_EQ(rd(0x08800000), 0u);
}

TEST_F(Loader, StartAndUnloadThroughTheSystemFunctions) {
  bool loaded = false;
  u32 uid = load("USRDIR/OVL.PRX", &loaded);
  ASSERT_TRUE(loaded);
  CpuContext c{};
  c.gpr[R_GP] = 0x5555;
  c.gpr[R_A0] = uid;
  c.gpr[R_A1] = 8;
  c.gpr[R_A2] = 0x08800100;
  c.gpr[R_A3] = 0x08800000;
  g_entry_calls = 0;
  hle_lookup("sceKernelStartModule")(&c);
  EXPECT_EQ(g_entry_calls, 1);
  EXPECT_EQ(c.gpr[R_V0], uid);
  EXPECT_EQ(c.gpr[R_GP], 0x5555u) << "the caller's gp comes back";
  EXPECT_EQ(rd(0x08800000), 77u) << "the entry's result lands at the status pointer";

  c = CpuContext{};
  c.gpr[R_A0] = 0x7777;  // names nothing
  hle_lookup("sceKernelUnloadModule")(&c);
  EXPECT_EQ(c.gpr[R_V0], 0u);
  EXPECT_EQ(modules_snapshot()->size(), 1u);

  c.gpr[R_A0] = uid;
  std::string out = capture_stderr([&] { hle_lookup("sceKernelUnloadModule")(&c); });
  EXPECT_EQ(out, "[modulo] descarregado OVL\n");
  EXPECT_TRUE(modules_snapshot()->empty());
  EXPECT_FALSE(module_is_registered("OVL"));
  EXPECT_TRUE(block_range_free(kOvlBase1, 0x100));
}

}  // namespace

TEST_F(Loader, ModuleFileIsReadWithItsSystemTextsInPcWording) {
  bool loaded = false;
  load("disc0:/PSP_GAME/SYSDIR/BOOT.BIN", &loaded);
  ASSERT_TRUE(loaded) << log;
  const std::string pc = "Save data folder not found.";
  const size_t game_units = strlen("A Memory Stick%c has not been inserted.");
  for (size_t i = 0; i < game_units + 1; i++) {
    const u16 want = i < pc.size() ? u16(pc[i]) : 0;
    EXPECT_EQ(guest_read16(0x08C80004 + u32(2 * i)), want) << i;
  }
  EXPECT_EQ(g_pctext.table.size(), 1u) << "found once, whichever test loaded first";
}
