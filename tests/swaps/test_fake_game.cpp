// The fake game catches what it exists for: replacements that each break one
// rule of the calls into the game's code are reported, their correct twins
// pass; chain mode, unanswered calls, changed memory and the working sprintf
// and strlen stand-ins.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "support/swap_kit.h"
#include "swaps/game_calls.h"

namespace {

using kit::Kit;
using Lines = std::vector<std::string>;

// Two module offsets the fakes answer, a data offset inside the module and the NID of one import.
constexpr u32 kOffA = 0x1000, kOffB = 0x1100, kDataOff = 0x300, kNid = 0x2AE3C0AD;
// The record a collector scenario writes, and the size its collector declares.
constexpr u32 kRecord = 0x08C00000, kRecordSize = 0x20;
constexpr u32 kSiblingData = 0x091C4900;  // kDataOff at the sibling disc's load address

// --- one broken rule each, and the correct twin ---

void args_first(SwapCtx* c) {
  // Both arguments are read before the first call: after a call the argument registers hold what
  // the fake game left there, which the second twin reads as dead0105.
  const u32 x = swap_arg(c, 0), y = swap_arg(c, 1);
  game_rel(c, kOffA, x);
  game_rel(c, kOffB, y);
}
void args_after_call(SwapCtx* c) {
  game_rel(c, kOffA, swap_arg(c, 0));
  game_rel(c, kOffB, swap_arg(c, 1));
}

// The float argument is set again before each call; the twin that sets it once is reported, so the
// fake game does not keep it across calls.
void floats_each_call(SwapCtx* c) {
  const float f = swap_farg(c, 0);
  game_fargs(c, {f});
  game_rel(c, kOffA);
  game_fargs(c, {f});
  game_rel(c, kOffB);
}
void floats_once(SwapCtx* c) {
  game_fargs(c, {swap_farg(c, 0)});
  game_rel(c, kOffA);
  game_rel(c, kOffB);
}

// A zero argument leaves the function untouched.
void untouched_path(SwapCtx* c) {
  if (swap_arg(c, 0) == 0) return;
  swap_ret(c, 1);
}
// Writes v0 before testing the argument, so the zero path leaves v0 changed and the scenario's
// sentinel check reports it.
void clears_v0(SwapCtx* c) {
  swap_ret(c, 0);
  if (swap_arg(c, 0) == 0) return;
  swap_ret(c, 1);
}

// The scratch block gives its 64 bytes back when it goes out of scope, after the call.
void releases_scratch(SwapCtx* c) {
  GuestScratch block(c, 64);
  game_rel(c, kOffA, block.addr);
}
// Lowers sp by 64 and never raises it: from 0x09EFFF00 at entry, sp ends at 0x09EFFEC0.
void forgets_release(SwapCtx* c) {
  c->cpu->gpr[R_SP] -= 64;
  game_rel(c, kOffA, c->cpu->gpr[R_SP]);
}

// Names argument 0 to the NID call; its twin names none, and the scenario expects a call with 5
// alone.
void lists_its_argument(SwapCtx* c) { game_nid(c, kNid, swap_arg(c, 0)); }
void passes_the_rest(SwapCtx* c) { game_nid0(c, kNid); }

// Writes Bytes bytes from the record: 0x20 stays within the collector's range, while 0x24 reaches
// 0x08C00020, just past it.
template <u32 Bytes>
void writes_record(SwapCtx* c) {
  const u32 rec = swap_arg(c, 0);
  for (u32 i = 0; i < Bytes; ++i) guest_write8(rec + i, 0xA0 + i);
}
// Declares the 0x20 bytes at argument 0 as the memory the native may write under the collector
// check.
void record_writes(SwapCtx* c, SwapRanges* ranges) { ranges->add(swap_arg(c, 0), kRecordSize); }

// Writes at the module's own base plus 0x300, so the address moves with each base in kit::kBases.
void module_data(SwapCtx* c) { guest_write32(swap_mod(c, kDataOff), 1); }
// The fixed address equals base plus 0x300 only at base 0x091C4600, so at any other base it writes
// the wrong word.
void sibling_address(SwapCtx* c) { guest_write32(kSiblingData, 1); }

struct Scenario {
  const char* rule;
  SwapNative correct, broken;
  std::vector<u32> args;
  std::vector<float> fargs;
  // What the test of a replacement would check, given the module base.
  std::function<Lines(const Kit&, const kit::Result&, u32 base)> problems;
  // When set, the run goes through the collector check instead of a plain run.
  SwapCollector collector = nullptr;
};

Lines calls_are(const Kit& k, const std::vector<kit::Expected>& want) { return kit::compare_calls(k.calls, want); }

// Built once; the order is fixed since tests pick scenarios by index.
const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      {"arguments read first", args_first, args_after_call, {7, 8}, {},
       [](const Kit& k, const kit::Result&, u32) {
         return calls_are(k, {{"offset 0x1000", {7}, {}}, {"offset 0x1100", {8}, {}}});
       }},
      {"float arguments written before each call", floats_each_call, floats_once, {}, {2.5f},
       [](const Kit& k, const kit::Result&, u32) {
         return calls_are(k, {{"offset 0x1000", {}, {2.5f}}, {"offset 0x1100", {}, {2.5f}}});
       }},
      {"v0 untouched", untouched_path, clears_v0, {0}, {},
       [](const Kit&, const kit::Result& r, u32) {
         // The sentinel is what v0 still holds when the native leaves it alone.
         return r.v0 == kit::kV0Sentinel ? Lines{} : Lines{"v0 changed on the untouched path"};
       }},
      {"scratch released", releases_scratch, forgets_release, {}, {},
       [](const Kit&, const kit::Result&, u32) { return Lines{}; }},
      {"unlisted arguments 0", lists_its_argument, passes_the_rest, {5, 6, 7}, {},
       [](const Kit& k, const kit::Result&, u32) {
         return calls_are(k, {{"import kit_import_2ae3c0ad (nid 2ae3c0ad)", {5}, {}}});
       }},
      {"writes within the record", writes_record<kRecordSize>, writes_record<kRecordSize + 4>, {kRecord}, {},
       [](const Kit&, const kit::Result&, u32) { return Lines{}; }, record_writes},
      {"module data at every base", module_data, sibling_address, {}, {},
       [](const Kit&, const kit::Result& r, u32 base) {
         // Changed ranges count only bytes whose value differs, so the word of 1 shows as one byte
         // at base + 0x300.
         return r.changed == std::vector<kit::Range>{{base + kDataOff, 1}} ? Lines{}
                                                                           : Lines{"wrong module data written"};
       }},
  };
  return all;
}

// Runs one native of a scenario at one module base; returns every problem.
Lines problems_of(const Scenario& s, SwapNative native, u32 base) {
  // A fresh kit per run keeps the calls recorded in one run out of the next.
  Kit k;
  Kit::Module& m = k.module("libfield", base);
  k.at(m, kOffA).returns(0x10);
  k.at(m, kOffB).returns(0x20);
  k.import(m, kNid).returns(0x30);
  k.load();
  k.fail_test = false;  // the broken twins' failures are what the test examines
  kit::RunSetup setup;
  setup.args = s.args;
  setup.fargs = s.fargs;
  const SwapRecord record{"libfield.Scenario", "libfield", 0x2000, native, 0, s.collector};
  // Scenarios with a collector are checked against its ranges; the rest run plainly.
  const kit::Result r = s.collector ? k.check_collector(record, m, setup) : k.run(native, m, setup);
  Lines out = r.failures;
  for (std::string& p : s.problems(k, r, base)) out.push_back(p);
  return out;
}

// Each correct twin must pass at every base, while the other need only fail at some base, as the
// module data rule shows only where the fixed address differs.
TEST(FakeGame, EachBrokenRuleIsReportedAndItsCorrectTwinPasses) {
  for (const Scenario& s : scenarios()) {
    SCOPED_TRACE(s.rule);
    Lines broken;
    for (u32 base : kit::kBases) {
      EXPECT_EQ(problems_of(s, s.correct, base), Lines{}) << std::hex << base;
      for (std::string& p : problems_of(s, s.broken, base)) broken.push_back(p);
    }
    EXPECT_FALSE(broken.empty());
  }
}

TEST(FakeGame, TheReportsNameWhatWentWrong) {
  const Scenario& release = scenarios()[3];
  EXPECT_EQ(problems_of(release, release.broken, kit::kFieldBase),
            Lines{"sp is 09effec0 at the end, 09efff00 at entry"});
  const Scenario& record = scenarios()[5];
  EXPECT_EQ(problems_of(record, record.broken, kit::kFieldBase),
            Lines{"libfield.Scenario writes 08c00020, outside its collector's ranges"});
  // The second call's argument 0 shows what the fake game left in the register, not the 8 that was
  // read too late.
  const Scenario& args = scenarios()[0];
  EXPECT_EQ(problems_of(args, args.broken, kit::kFieldBase),
            Lines{"call 1 (offset 0x1100): argument 0 is dead0105, expected 00000008"});
}

// --- calls nothing answers ---

void calls_a_hole(SwapCtx* c) {
  game_rel(c, kOffA);
  // 0x5000 has no fake: at the default base 0x091C4600 it is 0x091C9600, and the run stops there.
  game_rel(c, 0x5000);
  swap_ret(c, 0x1234);  // not reached: the run stops at the hole
}

TEST(FakeGame, ACallNothingAnswersFailsWithItsIndexAndTarget) {
  Kit k;
  Kit::Module& m = k.module("libfield");
  k.at(m, kOffA);
  k.load();
  k.fail_test = false;
  const kit::Result r = k.run(calls_a_hole, m);
  EXPECT_EQ(r.failures, Lines{"call 1: nothing answers address 091c9600"});
  EXPECT_EQ(r.v0, 0u);  // the answered call's; the native stopped at the hole
  // The NID call is the first of this run, so its index is 0.
  const kit::Result nid = k.run([](SwapCtx* c) { game_nid(c, 0x77777777); }, m);
  EXPECT_EQ(nid.failures, Lines{"call 0: nothing answers nid 77777777"});
}

// --- chain mode ---

void chained_double(SwapCtx* c) { swap_ret(c, swap_arg(c, 0) * 2); }
void chained_triple(SwapCtx* c) { swap_ret(c, swap_arg(c, 0) * 3); }
// Plain natives take no captures, so the results come back through this global.
u32 g_chain_results[2];
void calls_both(SwapCtx* c) {
  g_chain_results[0] = game_rel(c, kOffA, 21);
  g_chain_results[1] = game_rel(c, kOffB, 5);
}

TEST(FakeGame, ChainModeRunsRegisteredReplacementsThroughTheHook) {
  const std::vector<SwapRecord> records = {{"libfield.ChainA", "libfield", kOffA, chained_double, 0, nullptr},
                                           {"libfield.ChainB", "libfield", kOffB, chained_triple, 0, nullptr}};
  struct Case {
    std::vector<u32> offsets;
    u32 a, b;
    size_t fake_calls;
  };
  // An empty offset list chains every record; a list chains only those offsets and the fakes
  // answer the rest with 0xA0 and 0xB0. Chained, 21 * 2 = 42 and 5 * 3 = 15.
  for (const Case& c : {Case{{}, 42, 15, 0}, Case{{kOffA}, 42, 0xB0, 1}, Case{{kOffB}, 0xA0, 15, 1}}) {
    Kit k;
    Kit::Module& m = k.module("libfield");
    k.at(m, kOffA).returns(0xA0);
    k.at(m, kOffB).returns(0xB0);
    k.load();
    k.chain(m, c.offsets, records);
    const kit::Result r = k.run(calls_both, m);
    EXPECT_TRUE(r.clean()) << r.failures[0];
    EXPECT_EQ(g_chain_results[0], c.a);
    EXPECT_EQ(g_chain_results[1], c.b);
    EXPECT_EQ(k.calls.size(), c.fake_calls);
  }
}

// --- changed memory and the heap ---

void writes_around(SwapCtx* c) {
  guest_write32(0x08C00000, 0x01020304);
  guest_write16(0x08C00010, 0xFFFF);
  guest_write32(swap_arg(c, 0), 0xABCD);  // a heap block the test handed in
  GuestScratch block(c, 32);
  guest_write32(block.addr, 0x5C5C5C5C);  // released scratch
  game_rel(c, kOffA);                     // writes 08d00000 as scripted
}

TEST(FakeGame, ChangedMemoryLeavesOutReleasedScratchAndScriptedWrites) {
  Kit k;
  Kit::Module& m = k.module("libfield");
  k.at(m, kOffA).writes_word(0x08D00000, 0x99);
  k.load();
  // The second block starts 64 bytes after the first, past the 24 bytes in use.
  const u32 block = k.heap(24);
  const u32 next = k.heap(8, 64);
  EXPECT_EQ(block, kit::kHeapStart);
  EXPECT_EQ(next, kit::kHeapStart + 64);
  kit::RunSetup setup;
  setup.args = {block + 4};
  const kit::Result r = k.run(writes_around, m, setup);
  EXPECT_TRUE(r.clean()) << r.failures[0];
  // Only bytes whose value changed count: 0xABCD over the heap word gives two bytes, and the
  // released scratch and the fake's scripted word are left out.
  EXPECT_EQ(r.changed, (std::vector<kit::Range>{{0x08C00000, 4}, {0x08C00010, 2}, {block + 4, 2}}));
  EXPECT_EQ(guest_read32(0x08D00000), 0x99u);
}

// --- the working library stand-ins, against the host's own formatter ---

constexpr u32 kOut = 0x08C10000, kFmt = 0x08C20000, kStr = 0x08C30000;
// Plain natives take no captures, so each row's arguments reach formats through this global.
std::vector<u32> g_format_args;
void formats(SwapCtx* c) {
  const std::vector<u32>& a = g_format_args;
  // Missing arguments are passed as 0, so every row makes the same eight-argument call.
  auto at = [&](size_t i) { return i < a.size() ? a[i] : 0u; };
  swap_ret(c, game_import(c, "sprintf", kOut, kFmt, at(0), at(1), at(2), at(3), at(4), at(5)));
}

TEST(FakeGame, SprintfAndStrlenStandInsFormatAsTheHostLibraryDoes) {
  struct Row {
    const char* format;
    std::vector<u32> args;
    std::function<int(char*, size_t)> host;
  };
  // Ten characters: %.3s gives Hal and %12s pads with two spaces.
  const char* text = "Hallowmere";
  const Row rows[] = {
      {"%d %i %u", {static_cast<u32>(-42), 7, 0xFFFFFFFFu},
       [](char* b, size_t n) { return snprintf(b, n, "%d %i %u", -42, 7, 0xFFFFFFFFu); }},
      {"[%5d][%-5d][%05d][%+d][% d]", {42, 42, static_cast<u32>(-42), 42, 42},
       [](char* b, size_t n) { return snprintf(b, n, "[%5d][%-5d][%05d][%+d][% d]", 42, 42, -42, 42, 42); }},
      {"%x %X %08x %3u%%", {0xBEEF, 0xBEEF, 0x1F, 7},
       [](char* b, size_t n) { return snprintf(b, n, "%x %X %08x %3u%%", 0xBEEFu, 0xBEEFu, 0x1Fu, 7u); }},
      {"%c%c|%s|%.3s|%12s|%-12s|", {'A', 'b', kStr, kStr, kStr, kStr},
       [text](char* b, size_t n) { return snprintf(b, n, "%c%c|%s|%.3s|%12s|%-12s|", 'A', 'b', text, text, text, text); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    Kit k;
    Kit::Module& m = k.module("libfield");
    k.import_sprintf(m);
    k.import_strlen(m);
    k.load();
    kit::put_string(kFmt, row.format);
    kit::put_string(kStr, text);
    g_format_args = row.args;
    const kit::Result r = k.run(formats, m);
    char want[256];
    // The host formats the same row; its return count is the length that both the sprintf result
    // and strlen must match.
    const int n = row.host(want, sizeof want);
    EXPECT_EQ(kit::guest_string(kOut), want);
    EXPECT_EQ(r.v0, static_cast<u32>(n));
    const kit::Result len = k.run([](SwapCtx* c) { swap_ret(c, game_import(c, "strlen", kOut)); }, m);
    EXPECT_EQ(len.v0, static_cast<u32>(n));
  }
}

}  // namespace
