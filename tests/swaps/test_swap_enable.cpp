// Enabling: the HM_DECOMP* settings, the serial gate, binding records to the
// compiled modules, the log lines, and the product's own registrations.
#include <set>

#include "swap_fixture.h"
#include "swaps/swap_api.h"

namespace swaptest {
namespace {

using Lines = std::vector<std::string>;

void native_a(SwapCtx* ctx) { ran("native_a"), ret(ctx->cpu, 0xA); }
void native_b(SwapCtx* ctx) { ran("native_b"), ret(ctx->cpu, 0xB); }

struct SettingsCase {
  // The other two fields give the expected off flag and the expected set of chosen names.
  const char* decomp;  // null: not set
  bool off;
  std::set<std::string> names;
};

TEST(SwapSettings, HmDecompOffAllAndNameLists) {
  const SettingsCase cases[] = {
      {nullptr, false, {}},
      {"", false, {}},
      {"all", false, {}},
      {"off", true, {}},
      {"OFF", false, {"OFF"}},
      {"a,b", false, {"a", "b"}},
      {"a, b", false, {"a", " b"}},
      {",a,,b,", false, {"a", "b"}},
  };
  for (const SettingsCase& c : cases) {
    SwapSettings s = swap_settings_from(c.decomp, nullptr, nullptr, nullptr);
    EXPECT_EQ(s.off, c.off) << (c.decomp ? c.decomp : "(unset)");
    EXPECT_EQ(s.names, c.names) << (c.decomp ? c.decomp : "(unset)");
  }
}

TEST(SwapSettings, SkipVerifyAndVerifyOnly) {
  // The second setting is the skip list, split on commas like the name list.
  EXPECT_EQ(swap_settings_from(nullptr, "BOOT.,libduel", nullptr, nullptr).skip,
            (std::vector<std::string>{"BOOT.", "libduel"}));
  EXPECT_FALSE(swap_settings_from(nullptr, nullptr, nullptr, nullptr).verify);
  // Verify depends only on whether the setting is present, so "" and "0" both turn it on.
  EXPECT_TRUE(swap_settings_from(nullptr, nullptr, "", nullptr).verify);
  EXPECT_TRUE(swap_settings_from(nullptr, nullptr, "0", nullptr).verify);
  EXPECT_EQ(swap_settings_from(nullptr, nullptr, nullptr, "libstory.,,x").verify_only,
            (std::vector<std::string>{"libstory.", "x"}));
  EXPECT_TRUE(swap_split_list(nullptr).empty());
  EXPECT_TRUE(swap_split_list(",,,").empty());
}

class SwapEnable : public SwapTest {};

// Which of five records each setting installs.
TEST_F(SwapEnable, NamesAndSkipPrefixesSelectRecords) {
  // Three compiled modules at separate bases; libstory has a record but no compiled module.
  compiled = {game_module("BOOT", kBase), game_module("libduel_eng", kBase + 0x10000),
              game_module("libduelrecord", kBase + 0x20000)};
  const std::vector<SwapRecord> records = {
      record("BOOT.Sum", "BOOT", kSumOff, native_a), record("BOOT.Plain", "BOOT", kPlainOff, native_a),
      record("libduel_eng.Sum", "libduel_eng", kSumOff, native_a),
      record("libduelrecord.Sum", "libduelrecord", kSumOff, native_a),
      record("libstory.Sum", "libstory", kSumOff, native_a)};  // not compiled
  struct Case {
    const char* decomp;
    const char* skip;
    const char* last_line;
    std::vector<u32> hooked;
  };
  const u32 boot_sum = kBase + kSumOff, boot_plain = kBase + kPlainOff, eng = kBase + 0x10000 + kSumOff,
            rec = kBase + 0x20000 + kSumOff;
  const Case cases[] = {
      {nullptr, nullptr, "[decomp] 4 swap(s) active", {boot_sum, boot_plain, eng, rec}},
      {"", nullptr, "[decomp] 4 swap(s) active", {boot_sum, boot_plain, eng, rec}},
      {"all", nullptr, "[decomp] 4 swap(s) active", {boot_sum, boot_plain, eng, rec}},
      {"OFF", nullptr, "[decomp] 0 swap(s) active", {}},
      {"BOOT.Sum,libduel_eng.Sum", nullptr, "[decomp] 2 swap(s) active", {boot_sum, eng}},
      {"BOOT.Sum, libduel_eng.Sum", nullptr, "[decomp] 1 swap(s) active", {boot_sum}},
      {",BOOT.Plain,,libstory.Sum,", nullptr, "[decomp] 1 swap(s) active", {boot_plain}},
      {nullptr, "BOOT.", "[decomp] 2 swap(s) active", {eng, rec}},
      {nullptr, "libduel", "[decomp] 2 swap(s) active", {boot_sum, boot_plain}},
  };
  for (const Case& c : cases) {
    const char* what = c.decomp ? c.decomp : c.skip ? c.skip : "(unset)";
    Lines lines = enable(records, settings(c.decomp, c.skip));
    ASSERT_FALSE(lines.empty()) << what;
    EXPECT_EQ(lines.back(), c.last_line) << what;
    std::vector<u32> hooked;
    // The expected lists are in ascending address order, the order in which g_swap_map yields its
    // entries.
    for (const auto& [addr, slot] : g_swap_map) hooked.push_back(addr);
    EXPECT_EQ(hooked, c.hooked) << what;
    for (u32 addr : c.hooked) EXPECT_EQ(hook_count(addr), 1u) << what;
    // Removes the hooks registered with a null owner, the ones enable installed, before the next
    // case.
    hooks_remove_owner(nullptr);
  }
}

TEST_F(SwapEnable, OffAndOtherDiscsLogOneLineAndHookNothing) {
  compiled = {game_module("BOOT")};
  const std::vector<SwapRecord> records = {record("BOOT.Sum", "BOOT", kSumOff, native_a)};
  EXPECT_EQ(enable(records, settings("off")), Lines{"[decomp] disabled (HM_DECOMP=off)"});
  EXPECT_EQ(enable(records, settings("off"), "QXEZ-72940"), Lines{"[decomp] disabled (HM_DECOMP=off)"});
  // The third argument of enable is the running game's serial. A different serial disables
  // everything with one line, even when names and verify are set.
  EXPECT_EQ(enable(records, settings("BOOT.Sum", nullptr, "1"), "QXEZ-72940"),
            Lines{"[decomp] disabled: the swaps are for QXEZ-38152, this game is QXEZ-72940"});
  EXPECT_TRUE(g_swap_map.empty());
  EXPECT_FALSE(g_swap_verify);
  EXPECT_EQ(hook_count(kBase + kSumOff), 0u);
  // No hook of any kind was left installed.
  EXPECT_EQ(g_hook_any, 0);
}

TEST_F(SwapEnable, VerifyFlagShowsInTheLastLine) {
  compiled = {game_module("BOOT")};
  Lines lines = enable({record("BOOT.Sum", "BOOT", kSumOff, native_a)}, settings(nullptr, nullptr, ""));
  // The per-module line counts the swapped functions out of that compiled module's total, and the
  // last line adds the verify marker.
  EXPECT_EQ(lines, (Lines{"[decomp] BOOT: 1 of 6 functions swapped", "[decomp] 1 swap(s) active (verify on)"}));
  EXPECT_TRUE(g_swap_verify);
}

// A module with chosen swaps that the translator did not compile is told
// once, with the number of its records, so the swaps do not fail in silence;
// records the settings leave out are not counted.
TEST_F(SwapEnable, MissingModuleGetsOneLineAndFirstCompiledOfANameWins) {
  compiled = {game_module("GAME", kBase), game_module("GAME", kBase + 0x10000)};
  Lines lines = enable({record("GAME.Sum", "GAME", kSumOff, native_a), record("NOPE.Sum", "NOPE", kSumOff, native_b),
                        record("NOPE.Plain", "NOPE", kPlainOff, native_b), record("AAA.Sum", "AAA", kSumOff, native_b)});
  // Both compiled modules of the name get the per-module line.
  EXPECT_EQ(lines, (Lines{"[decomp] GAME: 1 of 6 functions swapped", "[decomp] GAME: 1 of 6 functions swapped",
                          "[decomp] AAA: 1 substituicoes registradas, modulo nao compilado (tools/translator/modules.tsv)",
                          "[decomp] NOPE: 2 substituicoes registradas, modulo nao compilado (tools/translator/modules.tsv)",
                          "[decomp] 1 swap(s) active"}));
  hooks_remove_owner(nullptr);
  lines = enable({record("GAME.Sum", "GAME", kSumOff, native_a), record("NOPE.Sum", "NOPE", kSumOff, native_b),
                  record("NOPE.Plain", "NOPE", kPlainOff, native_b)},
                 settings(nullptr, "NOPE.P"));
  EXPECT_EQ(lines, (Lines{"[decomp] GAME: 1 of 6 functions swapped", "[decomp] GAME: 1 of 6 functions swapped",
                          "[decomp] NOPE: 1 substituicoes registradas, modulo nao compilado (tools/translator/modules.tsv)",
                          "[decomp] 1 swap(s) active"}));
  ASSERT_EQ(g_swap_map.size(), 1u);
  EXPECT_EQ(g_swap_map.begin()->first, kBase + kSumOff);
  // The swap is bound to the first compiled module of the name, not the second.
  EXPECT_EQ(g_swap_map.begin()->second[0].module, &compiled[0]);
}

TEST_F(SwapEnable, PerModuleLinesInByteOrder) {
  compiled = {game_module("libb", kBase), game_module("liba", kBase + 0x10000), game_module("BOOT", kBase + 0x20000)};
  Lines lines = enable({record("b.1", "libb", kSumOff, native_a), record("b.2", "libb", kPlainOff, native_a),
                        record("a.1", "liba", kSumOff, native_a), record("B.1", "BOOT", kSumOff, native_a)});
  // The lines are sorted by byte value, so "BOOT" with its capital letter comes before "liba" and
  // "libb".
  EXPECT_EQ(lines, (Lines{"[decomp] BOOT: 1 of 6 functions swapped", "[decomp] liba: 1 of 6 functions swapped",
                          "[decomp] libb: 2 of 6 functions swapped", "[decomp] 4 swap(s) active"}));
}

TEST_F(SwapEnable, TwoRecordsAtOneAddressOfOneModuleTheLaterRuns) {
  compiled = {game_module("GAME")};
  Lines lines = enable({record("GAME.First", "GAME", kSumOff, native_a), record("GAME.Second", "GAME", kSumOff, native_b)});
  // Two records are active, but they cover one function and get one hook.
  EXPECT_EQ(lines, (Lines{"[decomp] GAME: 1 of 6 functions swapped", "[decomp] 2 swap(s) active"}));
  EXPECT_EQ(hook_count(kBase + kSumOff), 1u);
  load(&compiled[0]);
  call(kBase + kSumOff);
  // The record registered later is the one that runs.
  EXPECT_EQ(g_ran, "native_b");
  EXPECT_EQ(cpu.gpr[R_V0], 0xBu);
}

// The story and title modules load at one base, one at a time, with swaps at
// the same offsets: each keeps its own and runs it while it is the loaded one.
TEST_F(SwapEnable, ModulesSharingABaseEachRunTheirOwnSwap) {
  // Both modules are compiled at the same default base, kBase.
  compiled = {game_module("libstory"), game_module("libtitle")};
  Lines lines = enable({record("libstory.Sum", "libstory", kSumOff, native_a),
                        record("libtitle.Sum", "libtitle", kSumOff, native_b)});
  EXPECT_EQ(lines, (Lines{"[decomp] libstory: 1 of 6 functions swapped", "[decomp] libtitle: 1 of 6 functions swapped",
                          "[decomp] 2 swap(s) active"}));
  load(&compiled[0]);
  call(kBase + kSumOff);
  unload(&compiled[0]);
  load(&compiled[1]);
  call(kBase + kSumOff);
  unload(&compiled[1]);
  load(&compiled[0]);
  call(kBase + kSumOff);
  EXPECT_EQ(g_ran, "native_a native_b native_a");
}

// The registrations of the replacement files, whatever number has landed.
TEST(SwapRegistry, ProductRecordsAreUniqueAlignedAndComplete) {
  const std::vector<SwapRecord>& records = swap_registry();
  std::set<std::string> names;
  std::set<std::pair<std::string, u32>> places;
  for (const SwapRecord& r : records) {
    // Every record needs a name, a module and a native, and the loop stops at the first one that
    // lacks any of them.
    ASSERT_TRUE(r.name && r.module && r.native);
    std::string name = r.name;
    EXPECT_NE(name.find('.'), std::string::npos) << name;
    EXPECT_TRUE(names.insert(name).second) << "name registered twice: " << name;
    EXPECT_TRUE(places.insert({r.module, r.offset}).second) << "module and offset registered twice: " << name;
    // Offsets must be multiples of 4.
    EXPECT_EQ(r.offset % 4, 0u) << name;
    // The verify field is only ever 0 or 1.
    EXPECT_LE(r.verify, 1) << name;
  }
}

TEST(SwapRegistry, RegisteringCopiesTheRecord) {
  const size_t before = swap_registry().size();
  // The fifth argument of record sets verify to 1.
  SwapRecord r = record("TEST.One", "TEST", 0x10, native_a, 1);
  swap_register(r);
  r.name = "TEST.Two", r.offset = 0x20, r.native = native_b, r.verify = 0;
  // r is changed after the first swap_register, so the first entry still holding TEST.One shows
  // the registry keeps its own copy.
  swap_register(r);
  const std::vector<SwapRecord>& after = swap_registry();
  ASSERT_EQ(after.size(), before + 2);
  EXPECT_STREQ(after[before].name, "TEST.One");
  EXPECT_EQ(after[before].offset, 0x10u);
  EXPECT_EQ(after[before].verify, 1);
  EXPECT_EQ(after[before + 1].native, native_b);
  EXPECT_EQ(after[before + 1].offset, 0x20u);
}

}  // namespace
}  // namespace swaptest
