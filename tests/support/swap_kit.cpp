#include "support/swap_kit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/dispatch.h"
#include "runtime/guest_memory.h"
#include "runtime/hooks.h"
#include "runtime/host_helpers.h"
#include "support/guest_memory_fixture.h"

namespace kit {
namespace {

// Set by the Kit constructor and cleared by its destructor; every thunk and the call watch route
// through it.
Kit* g_kit = nullptr;

template <int N>
void thunk(CpuContext* c) {
  g_kit->answer(N, c);
}
template <int... N>
constexpr std::array<GuestFn, sizeof...(N)> make_thunks(std::integer_sequence<int, N...>) {
  return {thunk<N>...};
}
constexpr auto kThunks = make_thunks(std::make_integer_sequence<int, kThunkCount>{});

// Thrown by a direct run's call watch when nothing answers a call: the run
// stops there instead of the program's fatal exit.
struct Unanswered {};

std::string hex(u32 v) {
  char buf[16];
  snprintf(buf, sizeof buf, "%08x", v);
  return buf;
}

// What a guest call may overwrite: a0-t9, v1 and f1-f19.
void poison(CpuContext* c, u32 call_index) {
  // Marks carry the low 8 bits of the call index and the register number: on call 3, register 25
  // becomes 0xDEAD0319 and f5 becomes -7008.
  const u32 mark = 0xDEAD0000u | ((call_index & 0xFFu) << 8);
  c->gpr[R_V1] = mark | R_V1;
  for (int r = R_A0; r <= 15; ++r) c->gpr[r] = mark | static_cast<u32>(r);
  c->gpr[24] = mark | 24u;
  c->gpr[25] = mark | 25u;
  for (int f = 1; f < 20; ++f) c->fpr[f] = -7000.0f - static_cast<float>(f) - static_cast<float>(call_index & 0xFF);
}

struct Window {
  u32 start, size;
};
// Snapshot and diff both walk this table in order, using the running offset into the one buffer.
constexpr Window kWindows[] = {{kScratchpadStart, kScratchpadSize}, {kVramStart, kVramSize}, {kRamStart, kRamSize}};

constexpr size_t kWindowBytes = size_t{kScratchpadSize} + kVramSize + kRamSize;

// The windows as they were at a run's start. One buffer serves every run of the
// program (runs never nest): a fresh 34 MB per run cost more in page faults
// than the run itself. memcpy, not an insert: a sanitizer build copies memmove
// byte by byte.
const u8* snapshot_memory() {
  // Sized once and reused, so the pointer returned is overwritten by the next snapshot.
  static std::vector<u8> all(kWindowBytes);
  size_t at = 0;
  for (const Window& w : kWindows) {
    memcpy(all.data() + at, guest_ptr(w.start), w.size);
    at += w.size;
  }
  return all.data();
}

// One unsigned compare: an addr below start wraps to a huge value. With start 0x100 and len 0x10,
// addr 0xFF gives 0xFFFFFFFF, not inside.
bool inside(u32 addr, u32 start, u32 len) { return addr - start < len; }

// Changed bytes as ranges, skipping those excluded.
std::vector<Range> changed_ranges(const u8* before, const std::function<bool(u32)>& excluded) {
  std::vector<Range> out;
  size_t at = 0;
  for (const Window& w : kWindows) {
    const u8* now = guest_ptr(w.start);
    const u8* old = before + at;
    at += w.size;
    // Whole chunks are compared first and only a differing chunk is scanned byte by byte; the
    // chunk reads assume each window size is a multiple of 4096.
    constexpr u32 kChunk = 4096;
    for (u32 chunk = 0; chunk < w.size; chunk += kChunk) {
      if (memcmp(now + chunk, old + chunk, kChunk) == 0) continue;
      for (u32 i = chunk; i < chunk + kChunk; ++i) {
        const u32 addr = w.start + i;
        if (now[i] == old[i] || excluded(addr)) continue;
        // A changed byte right after the last range extends it; an unchanged or excluded byte ends
        // it.
        if (!out.empty() && out.back().addr + out.back().len == addr)
          ++out.back().len;
        else
          out.push_back({addr, 1});
      }
    }
  }
  return out;
}

// The kit's sprintf: %d %i %u %x %X %c %s %% with the flags - 0 + and blank,
// a width and, for %s, a precision; arguments from a2 up; output bounded.
void kit_sprintf(CpuContext* c) {
  const u32 buf = c->gpr[R_A0];
  u32 fmt = c->gpr[R_A1];
  // Only a2 to a7 come from registers; any further argument reads as 0 and the stack is never
  // read.
  int next = 2;  // a2
  auto arg = [&]() { return next < 8 ? c->gpr[R_A0 + next++] : 0u; };
  std::string out;
  constexpr size_t kMaxOut = 1024, kMaxFormat = 1024;
  // Both the count of loop steps (one per literal character or conversion) and the output length
  // are capped, so an unterminated format still ends.
  for (size_t steps = 0; steps < kMaxFormat && out.size() < kMaxOut; ++steps) {
    char ch = static_cast<char>(guest_read8(fmt++));
    if (!ch) break;
    if (ch != '%') {
      out += ch;
      continue;
    }
    bool left = false, zero = false, plus = false, blank = false;
    for (;; ++fmt) {
      const char f = static_cast<char>(guest_read8(fmt));
      if (f == '-') left = true;
      else if (f == '0') zero = true;
      else if (f == '+') plus = true;
      else if (f == ' ') blank = true;
      else break;
    }
    u32 width = 0, precision = ~0u;
    while (guest_read8(fmt) >= '0' && guest_read8(fmt) <= '9' && width < 256) width = width * 10 + (guest_read8(fmt++) - '0');
    if (guest_read8(fmt) == '.') {
      ++fmt;
      precision = 0;
      while (guest_read8(fmt) >= '0' && guest_read8(fmt) <= '9' && precision < 256)
        precision = precision * 10 + (guest_read8(fmt++) - '0');
    }
    const char conv = static_cast<char>(guest_read8(fmt++));
    if (!conv) break;
    std::string body, sign;
    switch (conv) {
      case 'd': case 'i': {
        const s32 v = static_cast<s32>(arg());
        // The magnitude is taken in unsigned long long so the most negative s32 prints as
        // 2147483648 without overflow.
        body = std::to_string(v < 0 ? 0ull - static_cast<long long>(v) : static_cast<unsigned long long>(v));
        sign = v < 0 ? "-" : plus ? "+" : blank ? " " : "";
        break;
      }
      case 'u': body = std::to_string(arg()); break;
      case 'x': case 'X': {
        char tmp[16];
        snprintf(tmp, sizeof tmp, conv == 'x' ? "%x" : "%X", arg());
        body = tmp;
        break;
      }
      case 'c': body = std::string(1, static_cast<char>(arg())); break;
      // Precision bounds how many guest bytes are read; the zero flag is dropped, so a padded
      // string gets blanks.
      case 's': body = guest_string(arg(), std::min<u32>(precision, kMaxOut)); zero = false; break;
      case '%': body = "%"; break;
      // An unknown conversion is copied through with its percent sign, so "%q" stays "%q".
      default: body = std::string("%") + conv; break;
    }
    std::string field = sign + body;
    // With zero padding the zeros go between sign and digits: "%05d" of -42 gives "-0042".
    if (field.size() < width) {
      const size_t pad = width - field.size();
      if (left) field += std::string(pad, ' ');
      else if (zero) field = sign + std::string(pad, '0') + body;
      else field = std::string(pad, ' ') + field;
    }
    out += field;
  }
  out.resize(std::min(out.size(), kMaxOut));
  // Output is cut to the room left in guest memory minus one for the terminator: room 4 and
  // "hello" writes "hel" plus a zero and v0 = 3; room 0 writes nothing and v0 = 0.
  const u32 room = guest_room(buf);
  const u32 n = static_cast<u32>(std::min<size_t>(out.size(), room ? room - 1 : 0));
  if (room) {
    guest_write(buf, out.data(), n);
    guest_write8(buf + n, 0);
  }
  c->gpr[R_V0] = n;
}

void kit_strlen(CpuContext* c) {
  const u32 s = c->gpr[R_A0];
  // The scan stops at the end of guest memory and at 64 KiB, whichever comes first.
  const u32 room = std::min<u32>(guest_room(s), 0x10000);
  u32 n = 0;
  while (n < room && guest_read8(s + n)) ++n;
  c->gpr[R_V0] = n;
}

// Installed as g_swap_call_watch by load(); with no live kit it does nothing.
void watch_thunk(const SwapCtx* ctx, const SwapCallNote& note) {
  if (g_kit) g_kit->watch(ctx, note);
}

}  // namespace

// Precedence is import name, then nid, then module offset, then plain address; compare_calls
// matches these strings against Expected::target.
std::string Call::target() const {
  if (!import.empty()) return "import " + import + " (nid " + hex(nid) + ")";
  if (nid) return "nid " + hex(nid);
  if (!module.empty()) {
    char buf[32];
    snprintf(buf, sizeof buf, "offset 0x%x", offset);
    return buf;
  }
  return "address " + hex(addr);
}

// The word is copied in host byte order.
Fake& Fake::writes_word(u32 addr, u32 value) {
  std::vector<u8> b(4);
  memcpy(b.data(), &value, 4);
  return writes_bytes(addr, std::move(b));
}

// Returns a0 + n in v0.
Fake& Fake::draws(u32 n) {
  return answers([n](CpuContext* c) { c->gpr[R_V0] = c->gpr[R_A0] + n; });
}

// A count mismatch is reported once, then pairs are compared up to the shorter list. All 8
// argument registers are checked, with unlisted expected values taken as 0; floats are compared
// bitwise and only as many as e.f lists, named from f12.
std::vector<std::string> compare_calls(const std::vector<Call>& got, const std::vector<Expected>& want) {
  std::vector<std::string> out;
  if (got.size() != want.size())
    out.push_back(std::to_string(got.size()) + " calls made, " + std::to_string(want.size()) + " expected");
  for (size_t i = 0; i < got.size() && i < want.size(); ++i) {
    const Call& c = got[i];
    const Expected& e = want[i];
    const std::string at = "call " + std::to_string(i) + " (" + c.target() + "): ";
    if (c.target() != e.target) out.push_back(at + "expected " + e.target);
    for (size_t r = 0; r < 8; ++r) {
      const u32 expect = r < e.a.size() ? e.a[r] : 0;
      if (c.a[r] != expect) out.push_back(at + "argument " + std::to_string(r) + " is " + hex(c.a[r]) + ", expected " + hex(expect));
    }
    for (size_t r = 0; r < e.f.size() && r < 8; ++r)
      if (memcmp(&c.f[r], &e.f[r], 4) != 0)
        out.push_back(at + "f" + std::to_string(12 + r) + " is " + std::to_string(c.f[r]) + ", expected " + std::to_string(e.f[r]));
  }
  return out;
}

std::string guest_string(u32 addr, u32 max) {
  std::string s;
  const u32 room = guest_room(addr);
  for (u32 i = 0; i < max && i < room; ++i) {
    const char ch = static_cast<char>(guest_read8(addr + i));
    if (!ch) break;
    s += ch;
  }
  return s;
}

void put_string(u32 addr, const std::string& text) { guest_write(addr, text.c_str(), text.size() + 1); }

// A final newline adds no empty line; carriage returns are stripped so Windows line ends still
// match the prefix.
std::vector<std::string> decomp_lines(const std::string& log) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("[decomp]", 0) == 0) out.push_back(line);
    start = end + 1;
  }
  return out;
}

Kit::Kit() {
  test_guest_memory_clear();
  g_kit = this;
  context_init(&cpu);
  plain_.name = "kit.plain";
  plain_.base = 0;
  plain_.size = 0xFFFFFFFFu;
}

// The watch goes first so no call reaches a dying kit; modules are unregistered newest first,
// swaps are turned off with their log swallowed, and import handlers are unbound.
Kit::~Kit() {
  g_swap_call_watch = nullptr;
  for (auto it = registered_.rbegin(); it != registered_.rend(); ++it) module_unregister(*it);
  hooks_remove_owner(nullptr);
  testing::internal::CaptureStderr();
  swaps_enable_with(swap_settings_from("off", nullptr, nullptr, nullptr), kSiblingSerial, nullptr, 0, {});
  testing::internal::GetCapturedStderr();
  for (const Fake& f : fakes_)
    if (!f.where.import.empty()) hle_register(f.where.import.c_str(), nullptr);
  set_hook_run_state(kNoHookRunning);
  g_kit = nullptr;
}

Kit::Module& Kit::module(const std::string& name, u32 base, u32 size) {
  Module& m = modules_.emplace_back();
  m.name = name;
  m.base = base;
  m.size = size;
  return m;
}

Fake& Kit::add_fake(const Call& where, bool hooked) {
  if (loaded_) ADD_FAILURE() << "stand-in added after load(): " << where.target();
  if (static_cast<int>(slots_.size()) >= kThunkCount) {
    ADD_FAILURE() << "more than " << kThunkCount << " stand-ins";
    // A shared spare lets chained setup calls keep working; it has no slot and is never answered.
    static Fake spare;
    return spare;
  }
  Fake& f = fakes_.emplace_back();
  f.where = where;
  f.hooked = hooked;
  slots_.push_back(static_cast<int>(fakes_.size() - 1));
  return f;
}

Fake& Kit::import(Module& m, u32 nid, const char* name) {
  // A deque never moves its elements, so the c_str pointers kept in import entries stay valid
  // after later inserts.
  static std::deque<std::string> names;  // import entries keep the pointers
  const std::string& text = names.emplace_back(name ? name : "kit_import_" + hex(nid));
  // Stubs sit in the module's last 0x800 bytes, 8 apart: base 0x08800000, size 0x10000 and the
  // third import give 0x0880F810.
  const u32 stub = m.base + m.size - 0x800 + 8 * static_cast<u32>(m.imports.size());
  m.imports.push_back({stub, nid, "KitLib", text.c_str()});
  Fake& f = handler(text.c_str(), nid);
  if (!f.where.addr) f.where.addr = stub;
  return f;
}

Fake& Kit::handler(const char* name, u32 nid) {
  for (Fake& f : fakes_)
    if (f.where.import == name) return f;
  Call where;
  where.nid = nid;
  where.import = name;
  return add_fake(where, false);
}

Fake& Kit::import_sprintf(Module& m) { return import(m, kNidSprintf, "sprintf").answers(kit_sprintf); }
Fake& Kit::import_strlen(Module& m) { return import(m, kNidStrlen, "strlen").answers(kit_strlen); }

Fake& Kit::at(Module& m, u32 offset) {
  Call where;
  where.module = m.name;
  where.offset = offset;
  where.addr = m.base + offset;
  Fake& f = add_fake(where, true);
  // The slot just added is the last one, so the thunk index matches the slot that answer() looks
  // up.
  m.fns.push_back({where.addr, kThunks[slots_.size() - 1]});
  return f;
}

Fake& Kit::at_address(u32 addr) {
  Call where;
  where.addr = addr;
  Fake& f = add_fake(where, true);
  plain_.fns.push_back({addr, kThunks[slots_.size() - 1]});
  return f;
}

Fake& Kit::exported(Module& m, u32 nid, u32 offset) {
  static std::deque<std::string> names;
  Fake& f = at(m, offset);
  f.where.nid = nid;
  m.exports.push_back({nid, m.base + offset, names.emplace_back("KitExport_" + hex(nid)).c_str()});
  return f;
}

void Kit::add_loaded(const ModuleDesc* m) { external_.push_back(m); }

void Kit::load() {
  for (size_t i = 0; i < slots_.size(); ++i) {
    const Fake& f = fakes_[slots_[i]];
    if (!f.where.import.empty()) hle_register(f.where.import.c_str(), kThunks[i]);
  }
  auto describe = [](Module& m) {
    std::sort(m.fns.begin(), m.fns.end(), [](const FnEntry& a, const FnEntry& b) { return a.addr < b.addr; });
    // The description points into the module's name and vectors, so entries added after load() are
    // not seen.
    m.desc = {m.name.c_str(), "USRDIR/KIT.PRX", m.base, 0, m.size, 0, 0, 0, 0,
              m.fns.data(), static_cast<u32>(m.fns.size()), m.imports.data(), static_cast<u32>(m.imports.size()),
              m.exports.data(), static_cast<u32>(m.exports.size())};
  };
  for (Module& m : modules_) {
    describe(m);
    registered_.push_back(&m.desc);
  }
  for (const ModuleDesc* m : external_) registered_.push_back(m);
  describe(plain_);
  registered_.push_back(&plain_.desc);
  for (const ModuleDesc* m : registered_) module_register(m);
  g_swap_call_watch = watch_thunk;
  loaded_ = true;
}

const ModuleDesc* Kit::desc(const std::string& name) const {
  for (const ModuleDesc* m : registered_)
    if (name == m->name) return m;
  return nullptr;
}

std::vector<std::string> Kit::enable(const Enable& e) {
  if (!loaded_) load();
  // Each enable keeps its copy alive for good, because swaps bound to it point into it; plain_ is
  // left out of the copy.
  static std::deque<std::vector<ModuleDesc>> compiled_lists;  // bound entries point into them
  std::vector<ModuleDesc>& compiled = compiled_lists.emplace_back();
  for (const ModuleDesc* m : registered_)
    if (m != &plain_.desc) compiled.push_back(*m);
  // A null only_module and an empty only_offsets each accept everything.
  auto wanted = [&](const SwapRecord& r) {
    if (e.only_module && strcmp(r.module, e.only_module) != 0) return false;
    return e.only_offsets.empty() ||
           std::find(e.only_offsets.begin(), e.only_offsets.end(), r.offset) != e.only_offsets.end();
  };
  std::vector<SwapRecord> records;
  // Product records are taken only for modules the kit has registered.
  if (e.product)
    for (const SwapRecord& r : swap_registry())
      if (desc(r.module) && wanted(r)) records.push_back(r);
  for (const SwapRecord& r : e.extra)
    if (wanted(r)) records.push_back(r);
  testing::internal::CaptureStderr();
  swaps_enable_with(swap_settings_from(e.names, nullptr, e.verify ? "" : nullptr, nullptr), kSiblingSerial,
                    compiled.data(), static_cast<int>(compiled.size()), records);
  // Swap setup logs go to stderr; only its decomp lines are returned.
  return decomp_lines(testing::internal::GetCapturedStderr());
}

std::vector<std::string> Kit::chain(Module& m, std::vector<u32> offsets, std::vector<SwapRecord> extra) {
  Enable e;
  e.extra = std::move(extra);
  e.only_module = m.name.c_str();
  e.only_offsets = std::move(offsets);
  return enable(e);
}

u32 Kit::heap(u32 bytes, u32 align) {
  // Rounds up to align, which must be a power of two: heap_next_ 0x1003 with align 16 gives
  // 0x1010. The second test catches a sum that wraps past 2^32.
  const u32 start = (heap_next_ + align - 1) & ~(align - 1);
  if (start + bytes > kHeapEnd || start + bytes < start) {
    ADD_FAILURE() << "kit heap exhausted";
    return 0;
  }
  heap_next_ = start + bytes;
  memset(guest_ptr(start), 0, bytes);
  return start;
}

// An address is answerable when it has a translated function, or is an import stub whose name has
// a handler or whose nid some module exports.
bool Kit::answerable(u32 addr) const {
  if (find_translated(addr)) return true;
  for (const ModuleDesc* m : registered_)
    for (u32 i = 0; i < m->nimports; ++i)
      if (m->imports[i].stub == addr) {
        u32 target;
        return hle_lookup(m->imports[i].name) || export_by_nid(m->imports[i].nid, &target);
      }
  return false;
}

void Kit::watch(const SwapCtx*, const SwapCallNote& note) {
  // Address 0 means the import itself did not resolve; allow_unanswered silences only this case.
  if (note.addr == 0) {
    if (!allow_unanswered)
      failures_.push_back("call " + std::to_string(calls.size()) + ": nothing answers " +
                          (note.import ? "import " + std::string(note.import) : "nid " + hex(note.nid)));
    return;
  }
  if (answerable(note.addr)) return;
  failures_.push_back("call " + std::to_string(calls.size()) + ": nothing answers address " + hex(note.addr));
  // Only a direct run is cut short; under call() the failure is just recorded.
  if (direct_) throw Unanswered{};
}

void Kit::answer(int slot, CpuContext* c) {
  Fake& f = fakes_[slots_[slot]];
  const u32 addr = f.where.addr;
  if (f.hooked && g_hook_any && hook_bit(addr) && psp_hook(c, addr)) {
    poison(c, static_cast<u32>(calls.size()));
    return;
  }
  Call rec = f.where;
  for (int i = 0; i < 8; ++i) rec.a[i] = c->gpr[R_A0 + i];
  for (int i = 0; i < 8; ++i) rec.f[i] = c->fpr[12 + i];
  rec.sp = c->gpr[R_SP];
  rec.ra = c->gpr[R_RA];
  calls.push_back(rec);
  ++f.calls;
  // Scripted writes are kept so run_quietly does not count them as changes made by the code under
  // test.
  for (const Write& w : f.writes) {
    guest_write(w.addr, w.bytes.data(), w.bytes.size());
    scripted_.push_back(w);
  }
  if (f.answer) {
    f.answer(c);
  } else {
    c->gpr[R_V0] = f.v0;
    // Script values replace v0 one per call; once used up, v0 is the fixed value again.
    if (!f.script.empty()) {
      c->gpr[R_V0] = f.script.front();
      f.script.pop_front();
    }
    c->fpr[0] = f.f0;
  }
  // v0 and f0 are not among the overwritten registers, so the answer survives.
  poison(c, static_cast<u32>(calls.size()));
}

void Kit::prepare_cpu(const std::vector<u32>& ints, const std::vector<float>& floats) {
  if (!loaded_) load();
  context_init(&cpu);
  constexpr u32 kStackArgRoom = 0x100;
  // 0x100 bytes above sp hold stack arguments: the ninth int goes to sp, the tenth to sp + 4, and
  // ints past 64 stack slots are dropped.
  cpu.gpr[R_SP] = kStackTop - kStackArgRoom;
  for (size_t i = 0; i < ints.size(); ++i) {
    if (i < 8)
      cpu.gpr[R_A0 + i] = ints[i];
    else if (i - 8 < kStackArgRoom / 4)
      guest_write32(cpu.gpr[R_SP] + 4 * static_cast<u32>(i - 8), ints[i]);
  }
  // Up to 20 floats fill f12 upward.
  for (size_t i = 0; i < floats.size() && i < 20; ++i) cpu.fpr[12 + i] = floats[i];
  cpu.gpr[R_RA] = kReturnAddr;
  // Sentinels show whether the code under test set v0 and f0.
  cpu.gpr[R_V0] = kV0Sentinel;
  cpu.fpr[0] = kF0Sentinel;
  calls.clear();
  failures_.clear();
  scripted_.clear();
}

Result Kit::call(u32 addr, std::vector<u32> ints, std::vector<float> floats) {
  prepare_cpu(ints, floats);
  direct_ = false;
  testing::internal::CaptureStderr();
  psp_call(&cpu, addr);
  Result r;
  r.decomp = decomp_lines(testing::internal::GetCapturedStderr());
  r.v0 = cpu.gpr[R_V0];
  r.f0 = cpu.fpr[0];
  r.cpu = cpu;
  r.failures = failures_;
  return reported(std::move(r));
}

Result Kit::reported(Result r) const {
  if (fail_test)
    for (const std::string& f : r.failures) ADD_FAILURE() << f;
  return r;
}

Result Kit::run(SwapNative native, const Module& m, const RunSetup& setup) { return run(native, &m.desc, m.base, setup); }

Result Kit::run(SwapNative native, const ModuleDesc* m, u32 base, const RunSetup& setup) {
  return reported(run_quietly(native, m, base, setup));
}

Result Kit::run_quietly(SwapNative native, const ModuleDesc* m, u32 base, const RunSetup& setup) {
  prepare_cpu(setup.args, setup.fargs);
  // Values from setup.s go to registers 16 to 23 so a test can check they survive.
  for (int i = 0; i < 8; ++i) cpu.gpr[16 + i] = setup.s[i];
  cpu.fpr[20] = setup.f20;
  const u32 entry_sp = cpu.gpr[R_SP];
  const u8* before = snapshot_memory();
  SwapCtx ctx{&cpu, m, base};
  direct_ = true;
  testing::internal::CaptureStderr();
  try {
    native(&ctx);
  } catch (const Unanswered&) {
    set_hook_run_state(kNoHookRunning);
    g_swap_in_original = 0;
  }
  Result r;
  r.decomp = decomp_lines(testing::internal::GetCapturedStderr());
  direct_ = false;
  if (cpu.gpr[R_SP] != entry_sp)
    failures_.push_back("sp is " + hex(cpu.gpr[R_SP]) + " at the end, " + hex(entry_sp) + " at entry");
  // Bytes between the stack's bottom and the entry sp lie below the caller's frame and may be used
  // freely, so they are not counted.
  const u32 released_low = kStackTop - kStackSize;
  r.changed = changed_ranges(before, [&](u32 addr) {
    if (addr >= released_low && addr < entry_sp) return true;
    for (const Write& w : scripted_)
      if (inside(addr, w.addr, static_cast<u32>(w.bytes.size()))) return true;
    return false;
  });
  r.v0 = cpu.gpr[R_V0];
  r.f0 = cpu.fpr[0];
  r.cpu = cpu;
  r.failures = failures_;
  return r;
}

// The collector sees the same setup the native will, since run_quietly prepares the CPU again from
// it.
Result Kit::check_collector(const SwapRecord& record, const Module& m, const RunSetup& setup) {
  prepare_cpu(setup.args, setup.fargs);
  SwapRanges ranges;
  if (record.collector) {
    SwapCtx ctx{&cpu, &m.desc, m.base};
    testing::internal::CaptureStderr();
    record.collector(&ctx, &ranges);
    testing::internal::GetCapturedStderr();
  }
  Result r = run_quietly(record.native, &m.desc, m.base, setup);
  for (const Range& c : r.changed)
    for (u32 a = c.addr; a < c.addr + c.len; ++a) {
      bool covered = false;
      for (int i = 0; i < ranges.count && !covered; ++i) covered = inside(a, ranges.items[i].addr, ranges.items[i].len);
      if (!covered) {
        r.failures.push_back(std::string(record.name) + " writes " + hex(a) + ", outside its collector's ranges");
        // One uncovered byte is reported per changed range, then the rest of that range is
        // skipped.
        break;
      }
    }
  return reported(std::move(r));
}

}  // namespace kit
