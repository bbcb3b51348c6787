// The replacement test kit: a fake game for native replacements.
//
// Fake modules (name, base) carry stand-ins of the game's functions: imports by
// NID or name, functions at module offsets, functions at plain guest addresses
// (pointers held in guest data) and exports. Each stand-in records the call
// (target, a0-t3, f12-f19, sp, ra) and answers with scripted v0 and f0, an
// answer function (a drawing stand-in returns a0 + n) and guest writes; after
// answering it poisons what calls may overwrite (a0-t9, v1, f1-f19).
// Stand-ins at offsets and addresses test their hook bit first, as generated
// code does, so a replacement enabled there runs instead and natives nest
// through the hook path.
//
// Two ways to run replacement code:
// - call(): calls a guest address through the real psp_call on a guest stack,
//   the way the game reaches a hooked function (swap_dispatch, verify mode).
// - run(): a direct run of one native with its SwapCtx: sp at the guest stack
//   top, v0 and f0 sentinels, chosen s0-s7 and f20; afterwards sp must equal
//   its entry value (only a direct run shows this: the hook restores sp), and
//   every call must have reached a stand-in. Changed guest memory comes back as
//   ranges, the released stack and scripted writes left out.
// What goes wrong (a call nothing answers, sp off balance, a write outside a
// collector's ranges) comes back in Result::failures and fails the test,
// unless fail_test is cleared to examine the failures.
//
// Traps: handlers bind to import stubs when a module registers, so every
// stand-in is declared before load(); GuestFn carries no user data, so stand-ins
// are a fixed pool of thunks (kThunkCount); each test program holds every
// product record, so enable() binds only the kit's modules; verify mode
// compares v0 even for functions without a result.
//
// Guest memory is the test fixture's (support/guest_memory_fixture.h): only
// scratchpad, video memory and main memory are usable.
#pragma once

#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "runtime/guest.h"
#include "swaps/swap.h"

namespace kit {

inline constexpr u32 kFieldBase = 0x091C4600;  // libfield on the sibling disc
inline constexpr u32 kStackTop = 0x09F00000;   // guest stack of calls and runs
inline constexpr u32 kStackSize = 0x10000;
inline constexpr u32 kHeapStart = 0x09C00000, kHeapEnd = 0x09E00000;
inline constexpr u32 kReturnAddr = 0x08000010;  // ra of the outermost call
inline constexpr u32 kV0Sentinel = 0x5E7E1E70;
inline constexpr float kF0Sentinel = -8191.25f;
inline constexpr int kThunkCount = 512;  // the whole field module takes about 300
inline constexpr u32 kNidSprintf = 0x7661E728, kNidStrlen = 0x52DF196C;

// One call a stand-in answered, in call order.
struct Call {
  u32 nid = 0;         // the import's or export's NID, else 0
  std::string import;  // the import's name, else empty
  std::string module;  // the module of a stand-in at an offset or export
  u32 offset = 0;      // its module offset
  u32 addr = 0;        // the address called
  u32 a[8] = {};       // a0-a3, t0-t3
  float f[8] = {};     // f12-f19
  u32 sp = 0, ra = 0;
  std::string target() const;  // "nid 7661e728 (sprintf)", "offset 0x1234", "address 08a00000"
};

// A guest write a stand-in makes when it answers.
struct Write {
  u32 addr;
  std::vector<u8> bytes;
};

// A stand-in of one game function.
struct Fake {
  u32 v0 = 0;
  float f0 = 0;
  std::deque<u32> script;                    // v0 of the next calls, then v0
  std::function<void(CpuContext*)> answer;   // when set, answers instead of v0/f0
  std::vector<Write> writes;                 // made at every call
  int calls = 0;

  Fake& returns(u32 value) { v0 = value; return *this; }
  Fake& returns_float(float value) { f0 = value; return *this; }
  Fake& then(u32 value) { script.push_back(value); return *this; }
  Fake& answers(std::function<void(CpuContext*)> fn) { answer = std::move(fn); return *this; }
  Fake& writes_bytes(u32 addr, std::vector<u8> bytes) { writes.push_back({addr, std::move(bytes)}); return *this; }
  Fake& writes_word(u32 addr, u32 value);
  // A drawing call: returns its cursor a0 advanced by n.
  Fake& draws(u32 n);

  // Set by the kit.
  Call where;      // nid, import, offset and addr of the target
  bool hooked = false;  // tests its hook bit (functions, not import handlers)
};

// A guest memory range a run changed.
struct Range {
  u32 addr, len;
  bool operator==(const Range&) const = default;
};

struct Result {
  u32 v0 = 0;
  float f0 = 0;
  CpuContext cpu{};                 // the registers afterwards
  std::vector<Range> changed;       // changed memory (direct runs)
  std::vector<std::string> decomp;  // "[decomp]" lines, first calls included
  std::vector<std::string> failures;
  bool clean() const { return failures.empty(); }
};

// Registers, memory and stack of a direct run.
struct RunSetup {
  std::vector<u32> args;      // a0-a3, t0-t3, then the stack words from sp
  std::vector<float> fargs;   // f12 up
  u32 s[8] = {0x5500, 0x5511, 0x5522, 0x5533, 0x5544, 0x5555, 0x5566, 0x5577};
  float f20 = 20.5f;
};

class Kit {
 public:
  // The fake game's module: name and base; size is what the module spans.
  struct Module {
    std::string name;
    u32 base = 0, size = 0;
    std::vector<FnEntry> fns;
    std::vector<ImportEntry> imports;
    std::vector<ExportEntry> exports;
    ModuleDesc desc{};
  };

  Kit();  // clears the guest memory
  ~Kit();
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  // --- building the fake game (before load) ---
  Module& module(const std::string& name, u32 base = kFieldBase, u32 size = 0x40000);
  // Import of the module by NID; name null gives it a name of its own.
  Fake& import(Module& m, u32 nid, const char* name = nullptr);
  // The handler of an import name, for the imports of modules the kit did not
  // build (a translated module's "sprintf"); one per name.
  Fake& handler(const char* name, u32 nid = 0);
  // sprintf and strlen with working bounded behaviour.
  Fake& import_sprintf(Module& m);
  Fake& import_strlen(Module& m);
  Fake& at(Module& m, u32 offset);
  Fake& at_address(u32 addr);                      // a function pointer held in guest data
  Fake& exported(Module& m, u32 nid, u32 offset);  // reached through export_by_nid
  // Another module to register with the kit's (a translated one); not owned.
  void add_loaded(const ModuleDesc* m);
  // Registers the handlers, then the modules, in that order.
  void load();
  const ModuleDesc* desc(const std::string& name) const;

  // --- enabling product and test records for the kit's modules ---
  struct Enable {
    std::vector<SwapRecord> extra;  // test records, after the product's
    bool product = true;            // the registry's records of the kit's modules
    const char* names = nullptr;    // HM_DECOMP's list
    bool verify = false;
    std::vector<u32> only_offsets;  // chain mode: bind only these offsets (empty: all)
    const char* only_module = nullptr;
  };
  std::vector<std::string> enable(const Enable& e);
  std::vector<std::string> enable() { return enable(Enable{}); }
  // Chain mode: these offsets of m (all of m's registered ones when empty) are
  // answered by their registered replacements through the real hook; the
  // module's stand-ins answer the rest.
  std::vector<std::string> chain(Module& m, std::vector<u32> offsets = {}, std::vector<SwapRecord> extra = {});

  // --- running ---
  // Calls addr through psp_call: a0-t3 from ints, the rest on the stack at sp,
  // f12 up from floats.
  Result call(u32 addr, std::vector<u32> ints = {}, std::vector<float> floats = {});
  // Runs one native directly with the module's context.
  Result run(SwapNative native, const Module& m, const RunSetup& setup = {});
  Result run(SwapNative native, const ModuleDesc* m, u32 base, const RunSetup& setup);
  // Runs the collector at the entry state, then the native, and reports every
  // changed range outside the collector's ranges.
  Result check_collector(const SwapRecord& record, const Module& m, const RunSetup& setup = {});

  // --- what happened ---
  std::vector<Call> calls;  // every stand-in call in order, since the last call()/run()
  bool allow_unanswered = false;  // a call nothing answers is not a failure (logged calls the test expects)
  bool fail_test = true;          // every failure of a call or run fails the running test, too
  u32 heap(u32 bytes, u32 align = 16);  // guest heap block, zero-filled

  CpuContext cpu{};

  // Called by the thunks.
  void answer(int slot, CpuContext* c);
  void watch(const SwapCtx* ctx, const SwapCallNote& note);

 private:
  Fake& add_fake(const Call& where, bool hooked);
  Result run_quietly(SwapNative native, const ModuleDesc* m, u32 base, const RunSetup& setup);
  Result reported(Result r) const;
  bool answerable(u32 addr) const;
  void prepare_cpu(const std::vector<u32>& ints, const std::vector<float>& floats);
  std::deque<Module> modules_;
  std::deque<Fake> fakes_;
  std::vector<int> slots_;  // fake index per thunk slot
  std::vector<const ModuleDesc*> external_;
  std::vector<const ModuleDesc*> registered_;
  std::vector<Write> scripted_;
  std::vector<std::string> failures_;
  Module plain_;  // holds the stand-ins at plain addresses
  u32 heap_next_ = kHeapStart;
  bool loaded_ = false;
  bool direct_ = false;
};

inline constexpr u32 kOtherBase = 0x08E00000;  // a second load address for the same scenario
inline constexpr u32 kBases[] = {kFieldBase, kOtherBase};

// Float results are compared bit for bit, in both builds.
inline u32 float_bits(float f) {
  u32 b;
  memcpy(&b, &f, 4);
  return b;
}

// A call a test expects: the target as Call::target() names it, the argument
// registers a0 up (those not listed must be 0) and f12 up (compared bit for bit).
struct Expected {
  std::string target;
  std::vector<u32> a;
  std::vector<float> f;
};
// Every difference between the calls made and the calls expected, in words.
std::vector<std::string> compare_calls(const std::vector<Call>& got, const std::vector<Expected>& want);

// Reads a zero-terminated guest string (at most max bytes).
std::string guest_string(u32 addr, u32 max = 1024);
void put_string(u32 addr, const std::string& text);
// The "[decomp]" lines of a log.
std::vector<std::string> decomp_lines(const std::string& log);

}  // namespace kit
