// The registry against the registration tables of the boot, field, story,
// title, duel engine, duel manager, duel record, character-list and duel drawing
// modules: nothing missing or extra, the same offsets, verify flags and
// collectors, no offset twice, each start-up function's records in order.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "registrations/boot.h"
#include "registrations/duel_eng.h"
#include "registrations/charalist.h"
#include "registrations/duel_draw.h"
#include "registrations/duel_mgr.h"
#include "registrations/duelrecord.h"
#include "registrations/field.h"
#include "registrations/story.h"
#include "registrations/title.h"
#include "swaps/swap.h"

namespace {

using Lines = std::vector<std::string>;

// Lowercase hex with a 0x prefix, as in the expected lines; for example, 0x300 prints as "0x300".
std::string hex(u32 v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

// Every difference between the records of one module and its table.
Lines differences(const char* module, const std::vector<RegistrationRow>& rows, const std::vector<SwapRecord>& all) {
  Lines out;
  // Pointers into all, filtered by module, in registry order, so their indices are registration
  // positions.
  std::vector<const SwapRecord*> records;
  for (const SwapRecord& r : all)
    if (std::string(r.module) == module) records.push_back(&r);
  std::map<std::string, const SwapRecord*> by_name;
  std::set<u32> offsets;
  // The first record of a name or offset is kept; each later one is reported as a duplicate.
  for (const SwapRecord* r : records) {
    if (!by_name.emplace(r->name, r).second) out.push_back(std::string(r->name) + " registered twice");
    if (!offsets.insert(r->offset).second) out.push_back(std::string(r->name) + ": offset " + hex(r->offset) + " taken twice");
  }
  std::set<std::string> listed;
  std::map<std::string, std::vector<std::string>> per_startup;
  std::string last_startup;
  std::set<std::string> startups_done;
  // A start-up name seen again after another start-up's rows is reported at each reappearance;
  // rows always count as listed and go into per_startup, even when unregistered.
  for (const RegistrationRow& row : rows) {
    listed.insert(row.name);
    if (row.startup != last_startup) {
      if (!startups_done.insert(row.startup).second) out.push_back(std::string(row.startup) + "'s rows are not together");
      last_startup = row.startup;
    }
    per_startup[row.startup].push_back(row.name);
    auto it = by_name.find(row.name);
    // A row with no record gets one line, and its field checks are skipped.
    if (it == by_name.end()) {
      out.push_back(std::string(row.name) + " is not registered");
      continue;
    }
    const SwapRecord& r = *it->second;
    if (r.offset != row.offset) out.push_back(std::string(row.name) + ": offset " + hex(r.offset) + ", listed " + hex(row.offset));
    // Prints the record's flag, not the row's.
    if (r.verify != row.verify) out.push_back(std::string(row.name) + ": verify flag " + std::to_string(r.verify));
    // Only presence is compared: the row names its collector as a string, the record holds a
    // function.
    if ((r.collector != nullptr) != (row.collector != nullptr))
      out.push_back(std::string(row.name) + (r.collector ? ": has a collector" : ": has no collector"));
  }
  for (const SwapRecord* r : records)
    if (!listed.count(r->name)) out.push_back(std::string(r->name) + " is registered but not listed");
  // Start-up functions run in link order; within one, registration order is the table's.
  std::map<std::string, size_t> position;
  // If a name is registered twice, its last index wins.
  for (size_t i = 0; i < records.size(); ++i) position[records[i]->name] = i;
  // Only neighbouring rows of one start-up are compared, and pairs with an unregistered name are
  // skipped.
  for (const auto& [startup, names] : per_startup)
    for (size_t i = 1; i < names.size(); ++i)
      if (position.count(names[i - 1]) && position.count(names[i]) && position[names[i - 1]] > position[names[i]])
        out.push_back(names[i] + " is registered before " + names[i - 1]);
  return out;
}

// Each module's table against the whole registry; module names are matched exactly, suffixes
// included.
TEST(SwapRegistrations, TheRegistryHoldsExactlyTheTables) {
  EXPECT_EQ(differences("libfield", kFieldRegistrations, swap_registry()), Lines{});
  EXPECT_EQ(differences("libstory", kStoryRegistrations, swap_registry()), Lines{});
  EXPECT_EQ(differences("libtitle", kTitleRegistrations, swap_registry()), Lines{});
  EXPECT_EQ(differences("libduel_eng", kDuelEngRegistrations, swap_registry()), Lines{});
  EXPECT_EQ(differences("libduel_mgr", kDuelMgrRegistrations, swap_registry()), Lines{});
  EXPECT_EQ(differences("libduelrecord_08EEB400", kDuelRecordRegistrations, swap_registry()), Lines{});
  EXPECT_EQ(differences("libcharalist_08EEB400", kCharalistRegistrations, swap_registry()), Lines{});
  EXPECT_EQ(differences("libduel_draw", kDuelDrawRegistrations, swap_registry()), Lines{});
  EXPECT_EQ(differences("BOOT", kBootRegistrations, swap_registry()), Lines{});
}

// The boot executable and the character-list and duel modules together.
TEST(SwapRegistrations, TheBootCharacterAndDuelModulesHold151Records) {
  const std::set<std::string> modules = {"BOOT", "libcharalist_08EEB400", "libduel_draw", "libduel_mgr",
                                         "libduelrecord_08EEB400", "libduel_eng"};
  std::map<std::string, int> per_module;
  int total = 0;
  for (const SwapRecord& r : swap_registry())
    if (modules.count(r.module)) ++per_module[r.module], ++total;
  // 26 + 13 + 9 + 35 + 41 + 27 = 151.
  EXPECT_EQ(per_module, (std::map<std::string, int>{{"BOOT", 26}, {"libcharalist_08EEB400", 13}, {"libduel_draw", 9},
                                                    {"libduel_eng", 35}, {"libduel_mgr", 41},
                                                    {"libduelrecord_08EEB400", 27}}));
  EXPECT_EQ(total, 151);
}

// A no-op native and collector, because only the collector's presence is compared.
void native_a(SwapCtx*) {}
void collect(SwapCtx*, SwapRanges*) {}

TEST(SwapRegistrations, TheComparisonFindsEveryKindOfDifference) {
  // register_a holds A and B, register_b holds C and D, then register_a returns with E.
  const std::vector<RegistrationRow> rows = {
      {"libx.A", "libx", 0x100, 0, nullptr, "register_a"}, {"libx.B", "libx", 0x200, 1, nullptr, "register_a"},
      {"libx.C", "libx", 0x300, 0, "c_writes", "register_b"}, {"libx.D", "libx", 0x400, 0, nullptr, "register_b"},
      {"libx.E", "libx", 0x500, 0, nullptr, "register_a"}};
  // B precedes A, F reuses C's offset and is unlisted, E gains a collector, D is absent, and the
  // liby record is filtered out.
  const std::vector<SwapRecord> records = {
      {"libx.B", "libx", 0x200, native_a, 0, nullptr}, {"libx.A", "libx", 0x100, native_a, 0, nullptr},
      {"libx.C", "libx", 0x300, native_a, 0, nullptr}, {"libx.F", "libx", 0x300, native_a, 0, nullptr},
      {"libx.E", "libx", 0x500, native_a, 0, collect}, {"liby.A", "liby", 0x100, native_a, 0, nullptr}};
  // Lines follow the passes: duplicates, then rows in order (at E the start-up check comes before
  // the lookup), then extras, then ordering.
  EXPECT_EQ(differences("libx", rows, records),
            (Lines{"libx.F: offset 0x300 taken twice", "libx.B: verify flag 0", "libx.C: has no collector",
                   "libx.D is not registered", "register_a's rows are not together", "libx.E: has a collector",
                   "libx.F is registered but not listed", "libx.B is registered before libx.A"}));
  // Two matching rows and records in table order give no lines.
  EXPECT_EQ(differences("libx", {rows[0], rows[1]},
                        {{"libx.A", "libx", 0x100, native_a, 0, nullptr}, {"libx.B", "libx", 0x200, native_a, 1, nullptr}}),
            Lines{});
}

}  // namespace
