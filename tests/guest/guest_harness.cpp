/*
 * Loads translated guest modules for tests. It reserves one flat guest address space and compiles
 * each module's generated C with libtcc, linked against host callbacks. It then relocates the
 * module's ELF segment to its base and copies it into that space. load_game does this for each
 * line of the module list. runtime_reset must then receive the loaded descriptors, because
 * psp_call resolves import stubs and function addresses only through the tables it builds. The
 * callbacks record hooks, watches, VFPU words and faults in g_log and forward to g_hook, g_vfpu
 * and g_handlers, which the tests set.
 */
#include "guest_harness.h"

#include <libtcc.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "runtime/jit.h"
#include "runtime/jit_math.h"

// Filled by the callbacks below and by psp_call; runtime_reset replaces it with an empty log.
RuntimeLog g_log;
// Keyed by import name; psp_call runs the matching entry when a call lands on that import's stub
// address.
std::map<std::string, std::function<void(CpuContext*)>> g_handlers;
// When empty, rt_psp_hook returns 0 after logging the address.
std::function<int(CpuContext*, u32)> g_hook;
std::function<void(CpuContext*, u32)> g_vfpu;
extern "C" {
}

namespace {

// Serves both as libtcc's library path and as the parent of its bundled include directory.
const char kTccDir[] = "/usr/lib/x86_64-linux-gnu/tcc";
std::vector<ModuleDesc> g_modules;
// Maps each stub address to its import entry, pointing into the import tables of the modules
// stored in g_modules.
std::map<u32, const ImportEntry*> g_stubs;

u32 rd32(const std::vector<u8>& b, size_t off) {
  u32 v;
  memcpy(&v, b.data() + off, 4);
  return v;
}
void wr32(std::vector<u8>& b, size_t off, u32 v) { memcpy(b.data() + off, &v, 4); }

std::string hex(u32 v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

}  // namespace

std::vector<u8> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<u8>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string read_text(const std::string& path) {
  std::vector<u8> b = read_file(path);
  return std::string(b.begin(), b.end());
}

u8* guest_space() {
  // Mapped once on first use; MAP_NORESERVE lets the whole range be reserved while only touched
  // pages take memory.
  static u8* base = static_cast<u8*>(
      mmap(nullptr, kGuestSpaceSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0));
  return base;
}

// The mask folds every guest address into the mapped range, so mirrored addresses share the same
// host bytes.
u8* host(u32 addr) { return guest_space() + (addr & kGuestAddrMask); }
u32 peek(u32 addr) {
  u32 v;
  memcpy(&v, host(addr), 4);
  return v;
}
void poke(u32 addr, u32 v) { memcpy(host(addr), &v, 4); }

std::vector<u8> build_image(const std::vector<u8>& file, u32 base, std::string* err) {
  auto fail = [&](const std::string& why) {
    *err = why;
    return std::vector<u8>();
  };
  // An empty or short file fails here, which also covers a path that read_file could not open.
  if (file.size() < 64 || memcmp(file.data(), "\x7f" "ELF", 4) != 0) return fail("not an ELF module");
  u32 phoff = rd32(file, 28);
  if (u64(phoff) + 32 > file.size()) return fail("program header outside the file");
  // Offsets 4, 16 and 20 of the first program header give the segment's file offset, file size and
  // memory size; only this one segment is loaded.
  u32 p_offset = rd32(file, phoff + 4), p_filesz = rd32(file, phoff + 16), p_memsz = rd32(file, phoff + 20);
  if (p_filesz > p_memsz || u64(p_offset) + p_filesz > file.size()) return fail("segment outside the file");
  // Bytes past p_filesz stay zero, so the image size always equals p_memsz on success.
  std::vector<u8> image(p_memsz);
  memcpy(image.data(), file.data() + p_offset, p_filesz);
  u32 shoff = rd32(file, 32);
  u16 shentsize, shnum;
  memcpy(&shentsize, file.data() + 46, 2);
  memcpy(&shnum, file.data() + 48, 2);
  std::vector<u32> pending;
  for (u32 i = 0; i < shnum; i++) {
    u64 h = u64(shoff) + u64(i) * shentsize;
    if (h + 40 > file.size()) continue;
    // Only sections of this type are treated as relocation tables; each holds 8-byte entries of
    // target offset and a word whose low byte is the type.
    if (rd32(file, h + 4) != 0x700000A0) continue;
    u32 off = rd32(file, h + 16), size = rd32(file, h + 20);
    if (u64(off) + size > file.size()) return fail("relocation section outside the file");
    for (u32 e = 0; e + 8 <= size; e += 8) {
      u32 r_offset = rd32(file, off + e), type = rd32(file, off + e + 4) & 0xFF;
      if (u64(r_offset) + 4 > image.size()) return fail("relocation outside the image");
      u32 w = rd32(image, r_offset);
      switch (type) {
        // Adds base to the whole word.
        case 2: wr32(image, r_offset, w + base); break;
        // Keeps the top 6 bits and adds base/4 to the 26-bit word index, e.g. base 0x08804000 adds
        // 0x02201000.
        case 4: wr32(image, r_offset, (w & 0xFC000000u) | ((w + base / 4) & 0x03FFFFFFu)); break;
        // A high-half fix needs the paired low half, so its offset waits until the next type 6
        // entry.
        case 5: pending.push_back(r_offset); break;
        case 6: {
          // Worked case: base 0x08804000, high half 0x0001, low half 0x9000. v = 0x08804000 -
          // 0x7000 = 0x087FD000, and bit 15 is set, so the high half gains 0x0880 and becomes
          // 0x0881. The low half becomes 0xD000, and 0x08810000 - 0x3000 = 0x0880D000, which is
          // the original 0x9000 plus base.
          u32 v = u32(s32(int16_t(w & 0xFFFF))) + base;
          for (u32 hoff : pending) {
            u32 hw = rd32(image, hoff);
            wr32(image, hoff, (hw & 0xFFFF0000u) | (((hw & 0xFFFF) + (v >> 16) + ((v >> 15) & 1)) & 0xFFFF));
          }
          pending.clear();
          wr32(image, r_offset, (w & 0xFFFF0000u) | ((w + base) & 0xFFFF));
          break;
        }
        default: return fail("unknown relocation type " + std::to_string(type));
      }
    }
  }
  return image;
}

namespace {

void tcc_message(void* opaque, const char* msg) {
  std::string* err = static_cast<std::string*>(opaque);
  // err may be null, in which case messages are dropped; each message otherwise ends with a
  // newline.
  if (err) *err += std::string(msg) + "\n";
}

extern "C" {
int rt_psp_hook(CpuContext* c, u32 addr) {
  g_log.order.push_back("hook " + hex(addr));
  return g_hook ? g_hook(c, addr) : 0;
}
void rt_psp_watch_hit(u32 fn, u32 old_value, u32 new_value) {
  g_log.order.push_back("watch " + hex(fn) + " " + hex(old_value) + " " + hex(new_value) + " i=" +
                        std::to_string(g_trace_i));
  // Stores the new value in g_watch_val, which the generated code can read through the symbol
  // registered in add_runtime.
  g_watch_val = new_value;
}
void rt_vfpu_exec(CpuContext* c, u32 insn) {
  g_log.vfpu_words.push_back(insn);
  if (g_vfpu) g_vfpu(c, insn);
}
void rt_psp_break(CpuContext*, u32 pc) { g_log.faults.push_back("break " + hex(pc)); }
void rt_psp_syscall(CpuContext*, u32 pc, u32 code) { g_log.faults.push_back("syscall " + hex(pc) + " " + hex(code)); }
void rt_psp_unimpl(CpuContext*, u32 pc, u32 insn) { g_log.faults.push_back("unimpl " + hex(pc) + " " + hex(insn)); }
void rt_hm_ftrace(u32 fn, CpuContext*) { g_log.order.push_back("ftrace " + hex(fn)); }
void rt_hm_wlog(u32, u32, u32) {}
int rt_clz(u32 v) { return jit_clz(v); }
u32 rt_bswap32(u32 v) { return jit_bswap32(v); }
int rt_isunordered(double a, double b) { return jit_isunordered(a, b); }
}

// Registers only pure helpers, so code compiled with math_only needs no guest runtime.
void add_math(TCCState* s) {
  tcc_add_symbol(s, "__builtin_clz", reinterpret_cast<void*>(rt_clz));
  tcc_add_symbol(s, "__builtin_bswap32", reinterpret_cast<void*>(rt_bswap32));
  tcc_add_symbol(s, "isunordered", reinterpret_cast<void*>(rt_isunordered));
  tcc_add_symbol(s, "hm_nearbyint", reinterpret_cast<void*>(hm_nearbyint));
  tcc_add_symbol(s, "hm_sqrtf", reinterpret_cast<void*>(hm_sqrtf));
  tcc_add_symbol(s, "hm_floor", reinterpret_cast<void*>(hm_floor));
  tcc_add_symbol(s, "hm_ceil", reinterpret_cast<void*>(hm_ceil));
  tcc_add_symbol(s, "hm_trunc", reinterpret_cast<void*>(hm_trunc));
}

void add_runtime(TCCState* s) {
  tcc_add_symbol(s, "psp_call", reinterpret_cast<void*>(psp_call));
  tcc_add_symbol(s, "psp_hook", reinterpret_cast<void*>(rt_psp_hook));
  tcc_add_symbol(s, "psp_watch_hit", reinterpret_cast<void*>(rt_psp_watch_hit));
  tcc_add_symbol(s, "vfpu_exec", reinterpret_cast<void*>(rt_vfpu_exec));
  tcc_add_symbol(s, "psp_break", reinterpret_cast<void*>(rt_psp_break));
  tcc_add_symbol(s, "psp_syscall", reinterpret_cast<void*>(rt_psp_syscall));
  add_math(s);
  tcc_add_symbol(s, "psp_unimpl", reinterpret_cast<void*>(rt_psp_unimpl));
  tcc_add_symbol(s, "hm_ftrace", reinterpret_cast<void*>(rt_hm_ftrace));
  tcc_add_symbol(s, "hm_wlog", reinterpret_cast<void*>(rt_hm_wlog));
  tcc_add_symbol(s, "g_trace", g_trace);
  tcc_add_symbol(s, "g_trace_i", &g_trace_i);
  tcc_add_symbol(s, "g_watch", &g_watch);
  tcc_add_symbol(s, "g_watch_val", &g_watch_val);
  tcc_add_symbol(s, "g_hookbm", &g_hookbm);
  tcc_add_symbol(s, "g_hook_any", &g_hook_any);
}

}  // namespace

TCCState* compile_c(const std::string& source, const CompileOptions& opt, std::string* err) {
  TCCState* s = tcc_new();
  tcc_set_error_func(s, err, tcc_message);
  tcc_set_lib_path(s, kTccDir);
  tcc_set_options(s, "-w -nostdinc");
  tcc_add_include_path(s, HM_SOURCE_DIR "/include");
  tcc_add_include_path(s, (std::string(kTccDir) + "/include").c_str());
  tcc_set_output_type(s, TCC_OUTPUT_MEMORY);
  // Each define is given the value 1.
  for (const std::string& d : opt.defines) tcc_define_symbol(s, d.c_str(), "1");
  // Selects exactly one symbol set: the math helpers alone, the table from jit_runtime_names, or
  // the test callbacks from add_runtime.
  if (opt.math_only) {
    add_math(s);
  } else if (opt.runtime_names) {
    const JitName* names = jit_runtime_names();
    for (size_t i = 0; i < kJitRuntimeNameCount; ++i) tcc_add_symbol(s, names[i].name, names[i].addr);
  } else {
    add_runtime(s);
  }
  // On failure the state is deleted and nullptr returned, leaving the diagnostics in err.
  if (tcc_compile_string(s, source.c_str()) != 0 || tcc_relocate(s, TCC_RELOCATE_AUTO) < 0) {
    tcc_delete(s);
    return nullptr;
  }
  return s;
}

void* symbol(TCCState* s, const std::string& name) { return tcc_get_symbol(s, name.c_str()); }

bool read_module(TCCState* s, const std::string& name, ModuleDesc* out, std::string* missing) {
  static const char* const kSuffixes[] = {"base", "gp", "memsz", "textsz", "datasz", "bsssz", "entry",
                                          "fns", "nfns", "imports", "nimports", "exports", "nexports"};
  void* v[13];
  // The first suffix with no matching symbol is reported through missing, and out is left
  // untouched.
  for (int i = 0; i < 13; i++) {
    v[i] = symbol(s, name + "_" + kSuffixes[i]);
    if (!v[i]) {
      *missing = kSuffixes[i];
      return false;
    }
  }
  auto word = [&](int i) { return *static_cast<u32*>(v[i]); };
  *out = ModuleDesc{nullptr, nullptr, word(0), word(1), word(2), word(3), word(4), word(5), word(6),
                    static_cast<FnEntry*>(v[7]), word(8), static_cast<ImportEntry*>(v[9]), word(10),
                    static_cast<ExportEntry*>(v[11]), word(12)};
  return true;
}

void runtime_reset(const std::vector<ModuleDesc>& modules) {
  g_modules = modules;
  g_stubs.clear();
  // If two imports share a stub address, the later module's entry wins.
  for (const ModuleDesc& m : g_modules)
    for (u32 i = 0; i < m.nimports; i++) g_stubs[m.imports[i].stub] = &m.imports[i];
  g_log = RuntimeLog();
}

// Resolution order: an import stub first, dispatched by name to g_handlers, then a function in any
// module whose range holds target. Anything else is logged as a miss.
extern "C" void psp_call(CpuContext* c, u32 target) {
  auto stub = g_stubs.find(target);
  if (stub != g_stubs.end()) {
    auto h = g_handlers.find(stub->second->name);
    if (h != g_handlers.end()) {
      h->second(c);
      return;
    }
    g_log.faults.push_back(std::string("no handler ") + stub->second->name);
    return;
  }
  for (const ModuleDesc& m : g_modules) {
    if (target < m.base || target - m.base >= m.memsz) continue;
    u32 lo = 0, hi = m.nfns;
    // Binary search requires each module's fns table to be sorted by ascending addr; only exact
    // start addresses dispatch.
    while (lo < hi) {
      u32 mid = (lo + hi) / 2;
      if (m.fns[mid].addr == target) {
        m.fns[mid].fn(c);
        return;
      }
      if (m.fns[mid].addr < target)
        lo = mid + 1;
      else
        hi = mid;
    }
  }
  g_log.faults.push_back("psp_call miss " + hex(target));
}

std::vector<LoadedModule> load_game(const std::string& game,
                                    const std::function<void(const LoadedModule&, std::vector<u8>&)>& patch) {
  // The compiled code stays in use until the process ends; the states are freed then.
  static struct States {
    std::vector<TCCState*> all;
    ~States() {
      for (TCCState* s : all) tcc_delete(s);
    }
  } states;
  std::vector<LoadedModule> out;
  // Each line is name, tab, path of the module file under PSP_GAME; lines without a tab are
  // skipped.
  std::istringstream list(read_text(game + "/prog/gen/modulos.tsv"));
  std::string line;
  while (std::getline(list, line)) {
    size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    LoadedModule m{line.substr(0, tab), line.substr(tab + 1), {}, 0, nullptr};
    std::string err, missing;
    m.state = compile_c(read_text(game + "/prog/gen/" + m.name + ".c"), {{"PSP_TRACE"}, false}, &err);
    if (!m.state) throw std::runtime_error("compile " + m.name + ": " + err);
    // Kept so that the compiled code remains callable after this call returns.
    states.all.push_back(m.state);
    if (!read_module(m.state, m.name, &m.desc, &missing)) throw std::runtime_error("missing " + missing);
    std::vector<u8> file = read_file(game + "/game/PSP_GAME/" + m.path);
    std::vector<u8> image = build_image(file, m.desc.base, &err);
    // build_image returns an empty vector on failure, so a size mismatch here also reports its
    // error text.
    if (image.size() != m.desc.memsz) throw std::runtime_error("image size: " + err);
    // Takes the physical-address field of the first program header as the module-info offset
    // inside the image.
    m.modinfo = rd32(file, rd32(file, 28) + 12);
    // Runs after relocation and before the copy, so patches see final addresses.
    if (patch) patch(m, image);
    memcpy(guest_space() + m.desc.base, image.data(), image.size());
    out.push_back(m);
  }
  return out;
}

std::map<std::string, u32> read_symbols(const std::string& path) {
  std::map<std::string, u32> out;
  std::istringstream in(read_text(path));
  std::string name, addr;
  while (in >> name >> addr) out[name] = static_cast<u32>(std::stoul(addr, nullptr, 16));
  return out;
}

void apply_var_imports(std::vector<u8>& image, u32 base, u32 modinfo, const std::map<u32, u32>& exports) {
  // Checks that a guest address and len bytes after it fall inside the image loaded at base.
  auto in = [&](u32 addr, u32 len) { return addr >= base && u64(addr - base) + len <= image.size(); };
  // modinfo is an image offset, not a guest address; the words at +44 and +48 give the guest start
  // and end of the import entries.
  if (u64(modinfo) + 52 > image.size()) return;
  u32 cursor = rd32(image, modinfo + 44), end = rd32(image, modinfo + 48);
  while (cursor < end && in(cursor, 24)) {
    u32 e = cursor - base;
    // The entry length is counted in words; the variable table pointer at +20 is used only when
    // the entry is longer than five words.
    u8 len = image[e + 8], nvars = image[e + 9];
    // A zero length would never advance the cursor, so the walk stops.
    if (len == 0) break;
    u32 vars = len > 5 ? rd32(image, e + 20) : 0;
    for (u32 v = 0; v < nvars && in(vars + 8 * v, 8); v++) {
      // Each 8-byte variable record holds a guest address of a zero-terminated relocation list and
      // an id looked up in exports.
      u32 list = rd32(image, vars + 8 * v - base), nid = rd32(image, vars + 8 * v + 4 - base);
      auto x = exports.find(nid);
      if (x == exports.end()) continue;
      u32 a = x->second;
      std::vector<u32> pending;
      for (u32 r = list; in(r, 4) && rd32(image, r - base) != 0; r += 4) {
        // The top 6 bits give the fix type and the low 26 bits the word index of the target; other
        // types are ignored.
        u32 w = rd32(image, r - base), target = (w * 4) & 0x0FFFFFFCu;
        if (!in(target, 4)) continue;
        u32 off = target - base, t = rd32(image, off);
        switch (w >> 26) {
          case 2: wr32(image, off, t + a); break;
          case 5: pending.push_back(off); break;
          case 6: {
            // Same high/low pairing as in build_image, with the export address a in place of base.
            u32 val = a + u32(s32(int16_t(t & 0xFFFF)));
            for (u32 h : pending) {
              u32 hw = rd32(image, h);
              wr32(image, h, (hw & 0xFFFF0000u) | (((hw & 0xFFFF) + (val >> 16) + ((val >> 15) & 1)) & 0xFFFF));
            }
            pending.clear();
            wr32(image, off, (t & 0xFFFF0000u) | ((t + a) & 0xFFFF));
            break;
          }
        }
      }
    }
    cursor += len * 4u;
  }
}
