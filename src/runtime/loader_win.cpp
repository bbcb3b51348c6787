/*
 * Loads guest modules and serves the kernel's module calls. load_module turns a path into a key
 * and looks for compiled-module records that match it. If one of them is already loaded, its uid
 * is reused. Otherwise the first record whose base range is free gets its disc file read, patched,
 * built into an image and placed at that base. Raw-sector paths with no compiled record can still
 * resolve to dummy firmware modules. The sceKernel* handlers find modules by uid in
 * g_loaded_modules, which only place_module appends to and only unload removes from.
 */
#include <cstdio>
#include <map>

#include "disc/disc.h"
#include "hle/kernel.h"
#include "runtime/ascii.h"
#include "runtime/dispatch.h"
#include "runtime/error_words.h"
#include "runtime/guest_memory.h"
#include "runtime/hle_args.h"
#include "runtime/jit.h"
#include "runtime/loader.h"
#include "runtime/module_image.h"
#include "textures/pctext.h"

namespace {

// When test_modules is non-null, it replaces the compiler's records in every lookup.
struct LoaderState {
  std::map<std::string, u32> firmware;  // file name -> dummy module uid; never emptied
  bool memory_map_printed = false;
  const ModuleDesc* test_modules = nullptr;
  int test_module_count = 0;
};
LoaderState g_loader;

const std::string kDiscRoot = "PSP_GAME/";
const std::string kFirmwareFolder = "PSP_GAME/USRDIR/module";

// The size and directory flag are dropped, so a directory path also yields its sector.
bool disc_sector_of(const std::string& path, u32* sector) {
  u32 size = 0;
  bool is_dir = false;
  return disc_lookup(path, sector, &size, &is_dir) == 0;
}

// Returns every matching record in record order, and several may match, each with its own base. A
// raw-sector key matches by the file's first disc sector, and any other key matches by path.
std::vector<const ModuleDesc*> candidates_for(const std::string& key) {
  u32 raw_sector = 0, raw_size = 0;
  bool raw = parse_lbn_path(key, &raw_sector, &raw_size);
  int count = g_loader.test_module_count;
  // Without test records, jit_modules overwrites count with the compiler's own record count.
  const ModuleDesc* modules = g_loader.test_modules ? g_loader.test_modules : jit_modules(&count);
  std::vector<const ModuleDesc*> found;
  for (int i = 0; i < count; i++) {
    const ModuleDesc* m = &modules[i];
    u32 sector = 0;
    // The raw size in the key is ignored. A path match needs the key already in lower case.
    bool match = raw ? disc_sector_of(kDiscRoot + m->path, &sector) && sector == raw_sector : ascii_lower(m->path) == key;
    if (match) found.push_back(m);
  }
  return found;
}

// A module loaded at any of its candidate bases counts as loaded, and the earliest in load order
// wins.
const Loaded* loaded_entry(const std::vector<const ModuleDesc*>& candidates) {
  for (const Loaded& l : g_loaded_modules)
    for (const ModuleDesc* m : candidates)
      if (l.module == m) return &l;
  return nullptr;
}

// Needs a non-empty list because front() is read. On failure it logs every tried base and where
// block_first_fit would put the first record's size.
const ModuleDesc* first_free_base(const std::vector<const ModuleDesc*>& candidates) {
  for (const ModuleDesc* m : candidates)
    if (block_range_free(m->base, m->memsz)) return m;
  const ModuleDesc* first = candidates.front();
  fprintf(stderr, "[modulo] %s: nenhuma base recompilada livre (tentadas:", first->name);
  for (const ModuleDesc* m : candidates) fprintf(stderr, " 0x%08x", m->base);
  fprintf(stderr,
          "). O alocador poria em 0x%08x: acrescente essa base em tools/translator/modules.tsv e regenere.\n",
          block_first_fit(first->memsz));
  // The flag is never reset, so the memory map is dumped once per process.
  if (!g_loader.memory_map_printed) {
    g_loader.memory_map_printed = true;
    fprintf(stderr, "[mem] tamanho pedido %08x; mapa:\n", first->memsz);
    dump_memory_map();
  }
  return nullptr;
}

// No module can be larger than the game's memory, whatever the disc index says.
constexpr u32 kMaxModuleFileBytes = 0x0A000000 - 0x08800000;

// The whole file with its system texts patched, or the error word for the game.
u32 read_disc_file(const ModuleDesc* m, const std::string& path, std::vector<u8>* bytes) {
  u32 sector = 0, size = 0;
  bool is_dir = false;
  // A directory at the path counts as missing.
  if (disc_lookup(path, &sector, &size, &is_dir) != 0 || is_dir) {
    fprintf(stderr, "[modulo] %s ausente no ISO\n", m->name);
    return kErrIoNotFound;
  }
  // The size is checked before assign, so a bad index entry can't force a huge allocation.
  if (size > kMaxModuleFileBytes) {
    fprintf(stderr, "[modulo] %s: %s tem %u bytes, mais que a memoria do jogo\n", m->name, path.c_str(), size);
    return kErrModuleMismatch;
  }
  // A zero-size file skips the read and stays empty.
  bytes->assign(size, 0);
  // A read cut short (an image that ends inside the file, an installed file
  // cut below its entry) fails too: the missing bytes would otherwise run as zeros.
  if (size && disc_read_exact(sector, 0, bytes->data(), size) < 0) {
    fprintf(stderr, "[modulo] %s: erro de leitura do disco em %s\n", m->name, path.c_str());
    return kErrIoRead;
  }
  pctext_patch(sector, 0, bytes->data(), size);
  return 0;
}

// block_alloc returning 0 means the fixed base is taken. Nothing is registered or appended then,
// and *loaded stays false.
u32 place_module(const ModuleDesc* m, const std::vector<u8>& image, bool* loaded) {
  if (block_alloc(u32(image.size()), BLOCK_AT, m->base, m->name) == 0) {
    fprintf(stderr, "[modulo] %s: regiao 0x%08x ocupada (outro modulo ainda carregado?)\n", m->name, m->base);
    return kErrNoPartitionMemory;
  }
  guest_write(m->base, image.data(), image.size());
  module_register(m);
  // The new uid is appended with its record, so loaded_entry and loaded_by_uid can find it later.
  u32 uid = register_module(m->base, m->memsz, m->textsz, m->datasz, m->bsssz, m->gp, m->name);
  g_loaded_modules.push_back({m, uid});
  fprintf(stderr, "[modulo] carregado %s em 0x%08x (uid %x)\n", m->name, m->base, uid);
  *loaded = true;
  return uid;
}

u32 load_compiled(const ModuleDesc* m, bool* loaded) {
  std::vector<u8> file;
  if (u32 error = read_disc_file(m, kDiscRoot + m->path, &file)) return error;
  std::vector<u8> image;
  u32 modinfo = 0, refused_memsz = 0;
  // refused_memsz is only used for the log line when the file doesn't fit the translated layout.
  if (!build_module_image(file.data(), file.size(), m->base, m->memsz, &image, &modinfo, &refused_memsz)) {
    fprintf(stderr, "[modulo] %s: imagem incompativel com o codigo recompilado (tamanho %zu, esperado %u)\n", m->name,
            size_t(refused_memsz), m->memsz);
    return kErrModuleMismatch;
  }
  // Imports are patched in the host copy before it is written to guest memory.
  apply_var_imports(image, m->base, modinfo);
  return place_module(m, image, loaded);
}

// A firmware module the system answers itself: the file in PSP_GAME/USRDIR/module
// whose first sector the raw-sector path names gets a dummy module record.
bool load_firmware(const std::string& key, u32* uid) {
  u32 sector = 0, size = 0;
  if (!parse_lbn_path(key, &sector, &size)) return false;
  u32 dir_sector = 0, dir_size = 0;
  bool is_dir = false;
  if (disc_lookup(kFirmwareFolder, &dir_sector, &dir_size, &is_dir) != 0 || !is_dir) return false;
  for (const DiscDirEntry& e : disc_list_dir(dir_sector, dir_size)) {
    u32 file_sector = 0;
    if (e.is_dir || !disc_sector_of(kFirmwareFolder + "/" + e.name, &file_sector) || file_sector != sector) continue;
    auto it = g_loader.firmware.find(e.name);
    if (it == g_loader.firmware.end()) it = g_loader.firmware.emplace(e.name, register_module(0, 0, 0, 0, 0, 0, e.name.c_str())).first;
    fprintf(stderr, "[modulo] %s (firmware) -> substituido por HLE\n", e.name.c_str());
    *uid = it->second;
    return true;
  }
  return false;
}

// Firmware dummy uids are never in this list, so start and unload treat them as unknown.
const Loaded* loaded_by_uid(u32 uid) {
  for (const Loaded& l : g_loaded_modules)
    if (l.uid == uid) return &l;
  return nullptr;
}

// A zero status address means the caller wants no status.
void store_status(u32 status_addr, u32 value) {
  if (status_addr) guest_write32(status_addr, value);
}

// --- module system functions ---

void sceKernelLoadModule(CpuContext* c) {
  bool loaded = false;
  // The path is read from a0, up to 256 bytes.
  ret(c, load_module(guest_string(a0(c), 256), &loaded));
}

// Unknown uids and modules without an entry report status 0 and return the uid. Otherwise the
// entry runs with the module's gp and a0=arg size, a1=arg pointer, and its v0 becomes the status.
void sceKernelStartModule(CpuContext* c) {
  u32 uid = a0(c), arg_size = a1(c), arg_ptr = a2(c), status = a3(c);
  const Loaded* l = loaded_by_uid(uid);
  u32 entry = l ? l->module->entry : 0;
  if (entry == 0) {
    store_status(status, 0);
    ret(c, uid);
    return;
  }
  u32 saved_gp = c->gpr[R_GP];
  c->gpr[R_GP] = l->module->gp;
  c->gpr[R_A0] = arg_size;
  c->gpr[R_A1] = arg_ptr;
  psp_call(c, entry);  // may block: nothing heap-owning lives across it
  // The caller's gp comes back so its own globals resolve again.
  c->gpr[R_GP] = saved_gp;
  store_status(status, c->gpr[R_V0]);
  ret(c, uid);
}

// Nothing is stopped, and the status is always 0.
void sceKernelStopModule(CpuContext* c) {
  store_status(a3(c), 0);
  ret(c, 0);
}

// Undoes place_module's steps and returns 0 even for an unknown uid. m is copied out before
// erase_if because l points into the vector being erased.
void sceKernelUnloadModule(CpuContext* c) {
  u32 uid = a0(c);
  if (const Loaded* l = loaded_by_uid(uid)) {
    const ModuleDesc* m = l->module;
    module_unregister(m);
    block_free(m->base);
    unregister_module(uid);
    fprintf(stderr, "[modulo] descarregado %s\n", m->name);
    std::erase_if(g_loaded_modules, [uid](const Loaded& e) { return e.uid == uid; });
  }
  ret(c, 0);
}

// Writes no list and returns 0.
void sceKernelGetModuleIdList(CpuContext* c) { ret(c, 0); }

void register_module_functions() {
  hle_register("sceKernelLoadModule", sceKernelLoadModule);
  hle_register("sceKernelStartModule", sceKernelStartModule);
  hle_register("sceKernelStopModule", sceKernelStopModule);
  hle_register("sceKernelUnloadModule", sceKernelUnloadModule);
  hle_register("sceKernelGetModuleIdList", sceKernelGetModuleIdList);
}
HM_STARTUP(register_module_functions);

}  // namespace

// Compiled records are tried before firmware. *loaded is true only for a reused, placed or
// firmware uid. Example: if two records match and the first base is occupied, the second base is
// loaded.
u32 load_module(const std::string& path, bool* loaded) {
  *loaded = false;
  std::string key = module_key(path);
  std::vector<const ModuleDesc*> candidates = candidates_for(key);
  if (!candidates.empty()) {
    if (const Loaded* l = loaded_entry(candidates)) {
      *loaded = true;
      return l->uid;
    }
    const ModuleDesc* m = first_free_base(candidates);
    // If no base is free, no disc read happens.
    return m ? load_compiled(m, loaded) : kErrNoPartitionMemory;
  }
  u32 uid = 0;
  if (load_firmware(key, &uid)) {
    *loaded = true;
    return uid;
  }
  fprintf(stderr, "[modulo] '%s' nao foi recompilado (tools/translator/modules.tsv)\n", path.c_str());
  return kErrModuleMismatch;
}

void loader_use_modules(const ModuleDesc* modules, int count) {
  g_loader.test_modules = modules;
  // A null pointer zeroes the count, so candidates_for falls back to jit_modules.
  g_loader.test_module_count = modules ? count : 0;
}

